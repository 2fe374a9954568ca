// What crosses the script bridge: the page's calls in, answers and events out. Every message
// is JSON text handed to the page as a function argument, never made part of a script.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/event_sink.h"
#include "base/expected.h"

namespace velk::shell {

// Commands of this prefix are the shell's own operations; all others go to the application.
inline constexpr std::string_view kShellCommandPrefix = "shell:";

// A call travels as "<window key> <id> <JSON object>", the object being {"command": text,
// "args": object, null or absent}. The key and the id come first, outside the JSON, so that
// a call whose JSON cannot be read can still be told apart and answered.

/// The rest of `message` after `key` and one space; nothing when it does not begin so.
std::optional<std::string_view> strip_bridge_key(std::string_view message, std::string_view key);

struct BridgeCall {
  std::string command;
  nlohmann::json args;  // an object; {} when the page sent none
  uint64_t id = 0;
};

// Why a call could not be read, with what could be read of it: without an id it cannot
// be answered.
struct UnreadableCall {
  std::optional<uint64_t> id;
  std::optional<std::string> command;
  std::string reason;
};

/// Reads "<id> <JSON object>".
Expected<BridgeCall, UnreadableCall> parse_bridge_call(std::string_view text);

/// The rejection of a call that could not be read: "the call to `<command>` could not be
/// read: <reason>", or without the command when it is unknown.
std::string unreadable_call_text(const UnreadableCall& call);

/// {"kind":"answer","id":…,"ok":…,"value":…}; `value_json` is the answer's JSON text. Text that
/// is not JSON becomes a rejection saying so.
std::string answer_message(uint64_t id, bool ok, std::string_view value_json);

/// {"kind":"event","event":…,"payload":…}, the payload's members in their own order.
std::string event_message(std::string_view event, const EventPayload& payload);

/// The script injected into each page before its own: the transport the page's client uses.
/// `label` is the window's label, which the page reads without a call; `key` is put in
/// front of every call, and only this script knows it.
std::string bridge_script(std::string_view label, std::string_view key);

/// The body of the function the shell calls to hand the page a message (its argument `message`).
inline constexpr std::string_view kDeliverFunctionBody =
    "const bridge = window.__VELK_IPC__; if (bridge) bridge.receive(message);";

}  // namespace velk::shell
