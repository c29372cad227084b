/*
 * Finds the version note in an ELF image held in memory. read_version_note first checks that the
 * bytes are an ELF file of the running process's class and byte order, so the system's own header
 * structures can be copied straight out of them. It then walks the section table and hands each
 * note section to find_in_notes, which walks that section's notes until one matches the owner and
 * type. Every offset is bounds-checked before bytes are read.
 */
#include "shell/updater/version_note.h"

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <link.h>
#include <optional>

namespace kv::shell::updater {

namespace {

using Header = ElfW(Ehdr);
using Section = ElfW(Shdr);

constexpr unsigned char native_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char native_order
    = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// Whether [offset, offset + size) lies within a file of file_size bytes, without overflow.
bool within(uint64_t offset, uint64_t size, uint64_t file_size)
{
    // Checking offset first keeps file_size - offset from wrapping, and comparing size against
    // that difference avoids computing offset + size.
    return offset <= file_size && size <= file_size - offset;
}

template <typename T>
T read_at(std::span<const uint8_t> bytes, uint64_t offset)
{
    T value;
    // memcpy reads at any alignment. Callers must already have checked that sizeof(T) bytes lie at
    // offset.
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The version in one note section's bytes, if a version note is among its notes. The owner
// and the content each start at the section's alignment.
Result<std::optional<std::string>> find_in_notes(std::span<const uint8_t> notes, uint64_t alignment)
{
    auto aligned = [alignment](uint64_t offset) { return (offset + alignment - 1) / alignment * alignment; };
    uint64_t at = 0;
    // Each note starts with three 32-bit words: owner size, content size and type. The loop stops
    // when fewer than 12 bytes remain, and at is clamped to notes.size(), so this subtraction
    // cannot wrap.
    while (notes.size() - at >= 3 * sizeof(uint32_t)) {
        auto owner_size = read_at<uint32_t>(notes, at);
        auto content_size = read_at<uint32_t>(notes, at + 4);
        auto type = read_at<uint32_t>(notes, at + 8);
        uint64_t owner_at = at + 12;
        // With alignment 4, an owner of 11 bytes starting at 12 ends at 23, so the content starts
        // at 24.
        uint64_t content_at = aligned(owner_at + owner_size);
        if (!within(owner_at, owner_size, notes.size()) || !within(content_at, content_size, notes.size()))
            return fail(std::string("새 프로그램의 노트가 섹션 밖으로 이어집니다"));
        std::string_view owner(reinterpret_cast<const char*>(notes.data() + owner_at), owner_size);
        // The owner comparison includes the terminating zero, because sizeof(version_note_owner)
        // counts it.
        if (type == version_note_type && owner == std::string_view(version_note_owner, sizeof(version_note_owner)))
            return std::string(reinterpret_cast<const char*>(notes.data() + content_at), content_size);
        at = std::min<uint64_t>(aligned(content_at + content_size), notes.size());
    }
    return std::nullopt;
}

}

Result<std::string> read_version_note(std::span<const uint8_t> program)
{
    if (program.size() < sizeof(Header) || std::memcmp(program.data(), ELFMAG, SELFMAG) != 0
        || program[EI_CLASS] != native_class || program[EI_DATA] != native_order)
        return fail(std::string("새 프로그램이 이 시스템의 실행 파일이 아닙니다"));
    auto header = read_at<Header>(program, 0);
    uint64_t table_size = uint64_t(header.e_shnum) * sizeof(Section);
    if (header.e_shentsize != sizeof(Section) || !within(header.e_shoff, table_size, program.size()))
        return fail(std::string("새 프로그램의 섹션 표가 파일 밖을 가리킵니다"));
    for (uint64_t index = 0; index < header.e_shnum; ++index) {
        auto section = read_at<Section>(program, header.e_shoff + index * sizeof(Section));
        if (section.sh_type != SHT_NOTE)
            continue;
        if (!within(section.sh_offset, section.sh_size, program.size()))
            return fail(std::string("새 프로그램의 섹션이 파일 밖을 가리킵니다"));
        std::optional<std::string> version
            = TRY(find_in_notes(program.subspan(section.sh_offset, section.sh_size), section.sh_addralign == 8 ? 8 : 4));
        if (version)
            return std::move(*version);
    }
    return fail(std::string("새 프로그램에 버전 노트가 없습니다"));
}

}
