#pragma once

#include <vector>

#include "base/result.h"
#include "records/types.h"

namespace kv::engine {

// Service names and image references reach docker's command lines as words of their own, where
// one beginning with "-" would be read as an option. Fails on the first such name of the
// images a run builds: "서비스 이름은 '-'로 시작할 수 없습니다: {}" or
// "이미지 이름은 '-'로 시작할 수 없습니다: {}".
Status refuse_option_like_names(const std::vector<records::ImageInfo>& images);

}
