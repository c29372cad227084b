#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kv::shell::updater {

// The program records its own version in an ELF note, so that the updater can read the version
// of a new program from its bytes without running it: owner "Kestravine", this type, and the
// version text (without a terminating zero) as the note's content.
inline constexpr char version_note_owner[] = "Kestravine";
inline constexpr uint32_t version_note_type = 1;

constexpr size_t note_padded(size_t size)
{
    return (size + 3) / 4 * 4;
}

// The note's bytes as the ELF note format lays them out. An aggregate, so that the compiler
// places it in a read-only section; Length counts the version's terminating zero.
template <size_t Length>
struct VersionNote {
    uint32_t owner_size;
    uint32_t content_size;
    uint32_t type;
    char owner[note_padded(sizeof(version_note_owner))];
    char content[note_padded(Length - 1)];
};

// The program defines its note as
//   [[gnu::used, gnu::section(".note.kestravine.version"), gnu::aligned(4)]]
//   constexpr auto note = make_version_note("1.2.1");
// (without the alignment the compiler may align the object, and so the section, to 32 bytes).
template <size_t Length>
consteval VersionNote<Length> make_version_note(const char (&version)[Length])
{
    VersionNote<Length> note{sizeof(version_note_owner), Length - 1, version_note_type, {}, {}};
    for (size_t index = 0; index < sizeof(version_note_owner); ++index)
        note.owner[index] = version_note_owner[index];
    for (size_t index = 0; index + 1 < Length; ++index)
        note.content[index] = version[index];
    return note;
}

// The version text of the note in an ELF program of this system's class and byte order. Fails
// when the bytes are no such program, when its tables reach outside the bytes, or when it holds
// no version note.
Result<std::string> read_version_note(std::span<const uint8_t> program);

}
