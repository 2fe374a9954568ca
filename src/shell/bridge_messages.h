// What crosses the script bridge: the page's calls in, answers and events out. Every message
// is JSON text handed to the page as a function argument, never made part of a script.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/event_sink.h"
#include "base/expected.h"

namespace velk::shell {

// Commands of this prefix are the shell's own operations; all others go to the application.
inline constexpr std::string_view kShellCommandPrefix = "shell:";

struct BridgeCall {
  std::string command;
  nlohmann::json args;  // an object; {} when the page sent none
  uint64_t id = 0;
};

/// Reads one call {"command": text, "args": object or absent, "id": unsigned integer}; the
/// error says what is wrong.
Expected<BridgeCall, std::string> parse_bridge_call(std::string_view text);

/// {"kind":"answer","id":…,"ok":…,"value":…}; `value_json` is the answer's JSON text. Text that
/// is not JSON becomes a rejection saying so.
std::string answer_message(uint64_t id, bool ok, std::string_view value_json);

/// {"kind":"event","event":…,"payload":…}, the payload's members in their own order.
std::string event_message(std::string_view event, const EventPayload& payload);

/// The script injected into each page before its own: the transport the page's client uses.
/// `label` is the window's label, which the page reads without a call.
std::string bridge_script(std::string_view label);

/// The body of the function the shell calls to hand the page a message (its argument `message`).
inline constexpr std::string_view kDeliverFunctionBody =
    "const bridge = window.__VELK_IPC__; if (bridge) bridge.receive(message);";

}  // namespace velk::shell
