/*
 * Scans the images in order, checking each service name before its image reference, and fails on
 * the first one starting with a dash. An empty list passes.
 */
#include "engine/run/option_like_names.h"

#include <fmt/format.h>

namespace kv::engine {

Status refuse_option_like_names(const std::vector<records::ImageInfo>& images)
{
    for (const records::ImageInfo& image : images) {
        if (image.service.starts_with('-'))
            return fail(fmt::format("서비스 이름은 '-'로 시작할 수 없습니다: {}", image.service));
        if (image.image.starts_with('-'))
            return fail(fmt::format("이미지 이름은 '-'로 시작할 수 없습니다: {}", image.image));
    }
    return {};
}

}
