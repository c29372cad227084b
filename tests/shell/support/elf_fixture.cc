/*
 * Builds ELF images in memory for tests. Note records are serialized into one section body, which
 * follows an ELF header of the host's class and byte order. Filler comes next, then a two-entry
 * section table: a null entry and the note section pointing back at the notes.
 */
#include "support/elf_fixture.h"

#include <cstring>
#include <elf.h>
#include <link.h>

namespace kv::shell::testing {

namespace {

template <typename T>
void append(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

void pad(std::string& out)
{
    // Rounds the length up to a multiple of 4 (13 becomes 16), as each note's name and content
    // must be.
    out.resize((out.size() + 3) / 4 * 4, '\0');
}

}

std::string elf_with_notes(const std::vector<ElfNote>& notes, size_t filler)
{
    std::string section;
    for (const ElfNote& note : notes) {
        // The name size counts the terminating zero, so "GNU" is recorded as 4.
        append(section, uint32_t(note.owner.size() + 1));
        append(section, uint32_t(note.content.size()));
        append(section, note.type);
        section += note.owner;
        section += '\0';
        pad(section);
        section += note.content;
        pad(section);
    }
    ElfW(Ehdr) header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    header.e_ident[EI_DATA] = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(header);
    header.e_shentsize = sizeof(ElfW(Shdr));
    header.e_shnum = 2;
    size_t notes_at = sizeof(header);
    // The table starts at the first multiple of 8 after the notes and filler. For example, 64 + 40
    // + 5 = 109 becomes 112.
    size_t table_at = (notes_at + section.size() + filler + 7) / 8 * 8;
    header.e_shoff = table_at;

    std::string out;
    append(out, header);
    out += section;
    // The gap between the notes and the table is filled with 'f' bytes.
    out.resize(table_at, 'f');
    ElfW(Shdr) none{};
    ElfW(Shdr) note_section{};
    note_section.sh_type = SHT_NOTE;
    note_section.sh_flags = SHF_ALLOC;
    note_section.sh_offset = notes_at;
    note_section.sh_size = section.size();
    note_section.sh_addralign = 4;
    append(out, none);
    append(out, note_section);
    return out;
}

std::string program_with_version(std::string_view version)
{
    // A GNU note of type 1 with 16 bytes of content comes before the version note, followed by
    // 5000 filler bytes.
    return elf_with_notes({{"GNU", 1, std::string(16, 'g')}, {"Kestravine", 1, std::string(version)}}, 5000);
}

}
