#include "shell/bridge_messages.h"

#include "shell/app_config.h"

namespace velk::shell {

using Json = nlohmann::json;

Expected<BridgeCall, std::string> parse_bridge_call(std::string_view text) {
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object())
    return unexpected(std::string("a call must be a JSON object"));
  const auto command = message.find("command");
  if (command == message.end() || !command->is_string() || command->get_ref<const std::string&>().empty())
    return unexpected(std::string("a call needs a command name"));
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned())
    return unexpected(std::string("a call needs an unsigned id"));
  BridgeCall call{command->get<std::string>(), Json::object(), id->get<uint64_t>()};
  if (const auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return unexpected(std::string("the arguments of a call must be an object"));
    call.args = std::move(*args);
  }
  return call;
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

std::string bridge_script(std::string_view label) {
  // The label and platform are the shell's own constants, written as JSON literals.
  const Json constants{{"label", label},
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
      channel.postMessage(JSON.stringify({ command: String(command), args: args === undefined ? {} : args, id }));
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
