/*
 * Explains an SCP request that failed on the protocol. text_before_scp_answer reruns "scp -t" on a
 * new channel with empty input and keeps what arrived before the first NUL byte. shell_text_cause
 * turns that text into the user's cause, cut by first_bytes to 60 bytes on a character boundary.
 */
#include "engine/ssh/scp_shell_text.h"

#include <fmt/format.h>

#include "engine/ssh/channel.h"
#include "engine/ssh/shell_quote.h"

namespace kv::engine {

namespace {

constexpr size_t shown_bytes = 60;

// Cut at a character boundary, so that the text stays valid UTF-8.
std::string_view first_bytes(std::string_view text)
{
    if (text.size() <= shown_bytes)
        return text;
    size_t end = shown_bytes;
    // Steps back over continuation bytes so that no character is split. A three-byte character on
    // bytes 59 to 61 puts the cut at 59.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

}

std::optional<std::string> text_before_scp_answer(SshSession& session, const std::string& remote_path)
{
    auto channel = open_session_channel(session);
    if (!channel || !channel_exec(*channel, fmt::format("scp -t {}", shell_quote(remote_path))))
        return std::nullopt;
    (void)channel_send_eof(*channel);
    RemoteOutput answer = collect_output(*channel);
    size_t answer_byte = answer.stdout_text.find('\0');
    // With no NUL at all, find gives npos and substr keeps the whole output.
    if (answer_byte == 0 || answer.stdout_text.empty())
        return std::nullopt;
    return answer.stdout_text.substr(0, answer_byte);
}

std::string shell_text_cause(std::string_view printed)
{
    std::string shown;
    for (char c : first_bytes(printed)) {
        if (c == '\n')
            shown += "\\n";
        else if (c != '\r')
            shown += c;
    }
    if (printed.size() > shown_bytes)
        shown += "…";
    return fmt::format("서버의 로그인 셸이 SCP 응답 앞에 텍스트를 출력했습니다: \"{}\" — 셸 시작 파일(.bashrc 등)이 "
                       "명령 실행 세션에서는 아무것도 출력하지 않게 해 주세요",
        shown);
}

}
