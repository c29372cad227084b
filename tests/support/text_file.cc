/*
 * Writes and reads whole files in binary mode, reporting no errors to the caller.
 */
#include "support/text_file.h"

#include <fstream>
#include <sstream>

namespace kv::testing {

void write_text_file(const std::filesystem::path& path, std::string_view text)
{
    // A bare file name has no parent, so nothing is created for it.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_text_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // Copying the whole buffer keeps the bytes unchanged; a file that did not open yields an empty
    // text.
    text << in.rdbuf();
    return text.str();
}

}
