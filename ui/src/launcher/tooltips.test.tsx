// @vitest-environment jsdom
// Texts from the server that the layout may end in an ellipsis carry their whole text as a tooltip.
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AccountUser, ProfileSummary } from "../lib/apiTypes";
import { LoadingScreen } from "../shell/LoadingScreen";
import { AccountArea } from "./LauncherHeader";
import { idleProgress } from "./launchModel";
import { ProfilePanel } from "./ProfilePanel";
import { ServerCards } from "./ServerCards";

const profile: ProfileSummary = {
  id: "season",
  displayName: "Сезонный сервер с экономикой, кланами и войнами за территории",
  priority: 1,
  minecraftVersion: "1.21.1",
  description: "Вайп раз в три месяца.\nПоддержка круглосуточно.",
};
const user: AccountUser = { username: "WWWWWWWWWWWWWWWW", email: "w@example.test", balance: 0, twoFactorEnabled: false, hdSkinEnabled: false };

afterEach(cleanup);

const title = (selector: string) => document.querySelector(selector)?.getAttribute("title");

describe("tooltips of cut texts", () => {
  it("gives the server card's name and description, and the selected-server pill, their full text", () => {
    render(<ServerCards profiles={[profile]} selectedId="season" serverStatus={null} busy={false} onSelect={vi.fn()} />);
    render(
      <ProfilePanel
        profile={profile}
        serverStatus={null}
        launchStatus="idle"
        progress={idleProgress}
        message=""
        updating={false}
        onPlay={vi.fn()}
        onOpenSettings={vi.fn()}
      />,
    );
    expect([
      title(".server-design-card > strong"),
      title(".server-design-card > small"),
      title(".selected-server-label"),
    ]).toEqual([profile.displayName, profile.description, `${profile.displayName} 1.21.1`]);
  });

  it("gives the status line and the account button's name their full text", () => {
    const progress = { ...idleProgress, currentFile: `mods/${"x".repeat(80)}.jar`, totalFiles: 2 };
    render(
      <ProfilePanel
        profile={undefined}
        serverStatus={null}
        launchStatus="downloading"
        progress={progress}
        message=""
        updating={false}
        onPlay={vi.fn()}
        onOpenSettings={vi.fn()}
      />,
    );
    render(
      <AccountArea
        user={user}
        open={false}
        onToggle={vi.fn()}
        onShowAccount={vi.fn()}
        onShowServers={vi.fn()}
        onSignOut={vi.fn()}
        onTopUp={vi.fn()}
      />,
    );
    const status = document.querySelector(".status-line span");
    expect(status?.getAttribute("title")).toBe(status?.textContent);
    expect(status?.textContent).toContain(progress.currentFile);
    expect(title(".profile-account-button strong")).toBe(user.username);
    expect(document.querySelector(".selected-server-label")?.hasAttribute("title")).toBe(false);
  });

  it("gives the loading screen's heading the failure, and none while loading", () => {
    const { rerender } = render(<LoadingScreen label="Подготавливаем лаунчер" />);
    expect(document.querySelector(".loading-screen h1")?.hasAttribute("title")).toBe(false);
    rerender(<LoadingScreen label="Подготавливаем лаунчер" failure={"Нет доступа к папке.\nПроверьте права."} />);
    expect(title(".loading-screen h1")).toBe("Нет доступа к папке.\nПроверьте права.");
  });
});
