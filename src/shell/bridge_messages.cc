#include "shell/bridge_messages.h"

#include "shell/app_config.h"

namespace velk::shell {

using Json = nlohmann::json;

std::optional<std::string_view> strip_bridge_key(std::string_view message, std::string_view key) {
  if (key.empty() || message.size() <= key.size() || message.substr(0, key.size()) != key ||
      message[key.size()] != ' ')
    return std::nullopt;
  return message.substr(key.size() + 1);
}

namespace {

// Decimal digits that fit 64 bits, no sign, no leading zero but for "0" itself.
std::optional<uint64_t> read_id(std::string_view digits) {
  if (digits.empty() || digits.size() > 20 || (digits.size() > 1 && digits.front() == '0'))
    return std::nullopt;
  uint64_t id = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(id, 10, &id) || __builtin_add_overflow(id, c - '0', &id)) return std::nullopt;
  }
  return id;
}

}  // namespace

Expected<BridgeCall, UnreadableCall> parse_bridge_call(std::string_view text) {
  const size_t space = text.find(' ');
  const auto id = read_id(text.substr(0, space));
  if (!id || space == std::string_view::npos)
    return unexpected(UnreadableCall{std::nullopt, std::nullopt, "a call needs an unsigned id"});
  const auto unreadable = [&](std::optional<std::string> command, std::string reason) {
    return unexpected(UnreadableCall{id, std::move(command), std::move(reason)});
  };
  // A lone surrogate ("\ud800", which JSON.stringify writes) is one of what the reader refuses.
  Json message = Json::parse(text.substr(space + 1), nullptr, false);
  if (message.is_discarded()) return unreadable(std::nullopt, "its text is not valid JSON");
  if (!message.is_object()) return unreadable(std::nullopt, "it is not a JSON object");
  const auto command = message.find("command");
  if (command == message.end() || !command->is_string() || command->get_ref<const std::string&>().empty())
    return unreadable(std::nullopt, "it names no command");
  BridgeCall call{command->get<std::string>(), Json::object(), *id};
  if (const auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return unreadable(call.command, "its arguments are not an object");
    call.args = std::move(*args);
  }
  return call;
}

std::string unreadable_call_text(const UnreadableCall& call) {
  const std::string subject = call.command ? "the call to `" + *call.command + "`" : "the call";
  return subject + " could not be read: " + call.reason;
}

std::string answer_message(uint64_t id, bool ok, std::string_view value_json) {
  Json value = Json::parse(value_json, nullptr, false);
  if (value.is_discarded()) {
    ok = false;
    value = "the launcher answered with text that is not JSON";
  }
  return Json{{"kind", "answer"}, {"id", id}, {"ok", ok}, {"value", std::move(value)}}.dump();
}

std::string event_message(std::string_view event, const EventPayload& payload) {
  return EventPayload{{"kind", "event"}, {"event", event}, {"payload", payload}}.dump();
}

std::string bridge_script(std::string_view label, std::string_view key) {
  // The label and platform are the shell's own constants, written as JSON literals.
  const Json constants{{"label", label},
                       {"key", key},
                       {"platform", {{"os", kOs}, {"arch", kArch}}},
                       {"handler", kMessageHandlerName},
                       {"dragAttribute", kDragRegionAttribute}};
  return "(() => {\nconst VELK = " + constants.dump() + ";\n" + R"JS(
  if (window.__VELK_IPC__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[VELK.handler];
  if (!channel) return;
  const pending = new Map();
  const subscribers = new Set();
  let nextId = 1;

  const post = (command, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      const call = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
      channel.postMessage(VELK.key + " " + id + " " + call);
    } catch (error) {
      pending.delete(id);
      reject(String(error));
    }
  });

  const receive = (text) => {
    const message = JSON.parse(text);
    if (message.kind === "answer") {
      const call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      (message.ok ? call.resolve : call.reject)(message.value);
    } else if (message.kind === "event") {
      for (const listener of Array.from(subscribers)) {
        try { listener(message.event, message.payload); } catch (error) { console.error(error); }
      }
    }
  };

  const subscribe = (listener) => {
    subscribers.add(listener);
    return () => { subscribers.delete(listener); };
  };

  // A press on an element that itself carries the marker moves the window; a double press asks
  // for the maximise toggle. Buttons and other elements without the marker keep their clicks.
  document.addEventListener("mousedown", (event) => {
    const target = event.target;
    if (event.button !== 0 || !(target instanceof Element) || !target.hasAttribute(VELK.dragAttribute)) return;
    event.preventDefault();
    const operation = event.detail === 2 ? "shell:window.toggle_maximize" : "shell:window.start_dragging";
    post(operation, {}).catch(() => {});
  }, true);

  Object.defineProperty(window, "__VELK_IPC__", {
    value: Object.freeze({ post, subscribe, receive, label: VELK.label,
                           platform: Object.freeze({ os: VELK.platform.os, arch: VELK.platform.arch }) }),
    writable: false, configurable: false, enumerable: false,
  });
})();
)JS";
}

}  // namespace velk::shell
