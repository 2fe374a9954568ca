// @vitest-environment jsdom
// The message line: a fresh element for each message, reached by Tab, keeping the focus across messages.
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { idleProgress } from "./launchModel";
import { ProfilePanel } from "./ProfilePanel";

afterEach(cleanup);

function panel(message: string) {
  return (
    <ProfilePanel
      profile={undefined}
      serverStatus={null}
      launchStatus="error"
      progress={idleProgress}
      message={message}
      updating={false}
      onPlay={vi.fn()}
      onOpenSettings={vi.fn()}
    />
  );
}

const line = () => document.querySelector<HTMLElement>(".launch-error");

describe("message line", () => {
  it("draws each new message in a new element", () => {
    const view = render(panel("Не удалось получить манифест (узел А)"));
    const first = line();
    view.rerender(panel("Не удалось получить манифест (узел Б)"));
    const second = line();
    expect(second?.textContent).toBe("Не удалось получить манифест (узел Б)");
    expect(second).not.toBe(first);
    expect(first?.isConnected).toBe(false);
    view.rerender(panel("Не удалось получить манифест (узел Б)"));
    expect(line()).toBe(second);
  });

  it("is reached by Tab after the settings button and keeps the focus when the next message replaces it", async () => {
    const view = render(panel("Целостность сборки нарушена: mods/a.jar. Изменённые файлы изолированы."));
    screen.getByRole("button", { name: /НАСТРОЙКИ/ }).focus();
    await userEvent.setup().tab();
    expect(document.activeElement).toBe(line());
    view.rerender(panel("Minecraft завершился с кодом 1. Проверьте логи игры."));
    expect(document.activeElement).toBe(line());
    expect(line()?.title).toBe("Minecraft завершился с кодом 1. Проверьте логи игры.");
    // Without the focus on it, a new message leaves the focus where it is.
    screen.getByRole("button", { name: /НАСТРОЙКИ/ }).focus();
    view.rerender(panel("Запуск Minecraft доступен в desktop-версии лаунчера."));
    expect(document.activeElement?.className).toBe("secondary-action");
  });

  it("forgets the focus of a line that went without a next message", async () => {
    const view = render(panel("Обновление лаунчера загружено и будет установлено после закрытия игры."));
    line()?.focus();
    // The update starts installing: the message goes, and the player moves on.
    view.rerender(panel(""));
    expect(line()).toBeNull();
    screen.getByRole("button", { name: /НАСТРОЙКИ/ }).focus();
    view.rerender(panel("Ошибка безопасного обновления лаунчера: сначала проверьте наличие обновления"));
    expect(document.activeElement?.className).toBe("secondary-action");
  });
});
