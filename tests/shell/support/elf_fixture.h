#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::shell::testing {

struct ElfNote {
    std::string owner; // written with its terminating zero, as the format wants
    uint32_t type = 0;
    std::string content;
};

// A small ELF file of this system's class and byte order: the header, one note section with
// these notes, filler bytes and the section table, in this order.
std::string elf_with_notes(const std::vector<ElfNote>& notes, size_t filler = 0);

// A program file whose version note says version.
std::string program_with_version(std::string_view version);

}
