/*
 * Checks read_version_note, which finds the version text among an ELF program's notes and returns
 * it or one of several fixed error texts. It reads three kinds of input: fixtures from the support
 * helpers, the running test binary itself, and copies of a good fixture that patch changes in
 * place. Those changes push one header, section or note size past the data, and each must produce
 * its own message. The expected failure texts are compared whole.
 */
#include <cstring>
#include <elf.h>
#include <functional>
#include <gtest/gtest.h>
#include <link.h>

#include "shell/updater/version_note.h"
#include "support/elf_fixture.h"
#include "support/minisign_keys.h"

namespace kv::shell::updater {
namespace {

// Laid out by the compiler and linker as the program's own note is.
[[gnu::used, gnu::section(".note.kestravine.version"), gnu::aligned(4)]] constexpr auto test_version_note
    = make_version_note("7.8.9-note.1");

// Views the string's bytes as the unsigned span read_version_note takes; the string must outlive
// the call.
Result<std::string> read(std::string_view bytes)
{
    return read_version_note({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

TEST(UpdaterVersionNote, ReadsTheVersionPastOtherNotes)
{
    // program_with_version places the version note behind another note, as the patch offset
    // further down relies on, so the reader must walk past the first one.
    auto version = read(testing::program_with_version("1.3.0"));
    ASSERT_TRUE(version) << version.error();
    EXPECT_EQ(*version, "1.3.0");
}

TEST(UpdaterVersionNote, ReadsTheNoteThatTheToolchainLinked)
{
    // test_version_note is placed in the note section by its attribute, and gnu::used keeps it
    // emitted although nothing refers to it, so the test binary's own file must yield its text.
    auto version = read(testing::read_file("/proc/self/exe"));
    ASSERT_TRUE(version) << version.error();
    EXPECT_EQ(*version, "7.8.9-note.1");
}

// Header and note section of a fixture, to be changed in place.
template <typename T>
void patch(std::string& bytes, size_t at, const std::function<void(T&)>& change)
{
    // memcpy in and out instead of a cast, because offset at need not be aligned for T inside the
    // string.
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    change(value);
    std::memcpy(bytes.data() + at, &value, sizeof(T));
}

size_t note_section_at(const std::string& bytes)
{
    ElfW(Ehdr) header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    // Entry 1 of the section header table, after the null section at index 0; the fixture puts its
    // note section there.
    return header.e_shoff + sizeof(ElfW(Shdr));
}

TEST(UpdaterVersionNote, RefusesWhatIsNoProgramOrHasNoNote)
{
    const std::string good = testing::program_with_version("1.3.0");
    const std::string not_program = "새 프로그램이 이 시스템의 실행 파일이 아닙니다";
    const std::string no_note = "새 프로그램에 버전 노트가 없습니다";
    struct Case {
        std::string name;
        std::function<void(std::string&)> change;
        std::string failure;
    };
    // Each case starts from a copy of good and changes one thing. The class case switches to the
    // class this build does not use, and the byte-order case toggles between the two encodings by
    // XOR. e_shoff of all ones minus 8 makes offset plus table size wrap around, and that must
    // still give the section-table error.
    const Case cases[] = {
        {"a script", [](std::string& b) { b = "#!/bin/sh\necho 9.9.9\n"; }, not_program},
        {"only a header's start", [](std::string& b) { b.resize(20); }, not_program},
        {"another class", [](std::string& b) { b[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64; },
            not_program},
        {"another byte order", [](std::string& b) { b[EI_DATA] ^= ELFDATA2LSB ^ ELFDATA2MSB; }, not_program},
        {"a cut section table", [](std::string& b) { b.resize(b.size() - 8); },
            "새 프로그램의 섹션 표가 파일 밖을 가리킵니다"},
        {"a section table past the end",
            [](std::string& b) { patch<ElfW(Ehdr)>(b, 0, [](auto& h) { h.e_shoff = ~decltype(h.e_shoff)(0) - 8; }); },
            "새 프로그램의 섹션 표가 파일 밖을 가리킵니다"},
        {"a note section past the end",
            [](std::string& b) {
                // The section starts after the ELF header, so a size equal to the whole file ends
                // past the file's end.
                size_t at = note_section_at(b);
                patch<ElfW(Shdr)>(b, at, [&](auto& s) { s.sh_size = b.size(); });
            },
            "새 프로그램의 섹션이 파일 밖을 가리킵니다"},
        {"a note longer than its section",
            [](std::string& b) {
                // The second note's content size, behind the first note (12 + 4 + 16 bytes).
                patch<uint32_t>(b, sizeof(ElfW(Ehdr)) + 32 + 4, [](uint32_t& size) { size = 4096; });
            },
            "새 프로그램의 노트가 섹션 밖으로 이어집니다"},
        {"no version note", [](std::string& b) { b = testing::elf_with_notes({{"GNU", 1, "1.3.0"}}); }, no_note},
        {"the owner's other type",
            [](std::string& b) { b = testing::elf_with_notes({{"Kestravine", 2, "1.3.0"}}); }, no_note},
        {"an owner that only starts alike",
            [](std::string& b) { b = testing::elf_with_notes({{"Kestravin", 1, "1.3.0"}}); }, no_note},
    };
    // Every case expects the exact error text, not just a failure.
    for (const Case& c : cases) {
        std::string bytes = good;
        c.change(bytes);
        auto version = read(bytes);
        ASSERT_FALSE(version) << c.name << ": " << *version;
        EXPECT_EQ(version.error(), c.failure) << c.name;
    }
}

}
}
