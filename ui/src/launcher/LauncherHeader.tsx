// The launcher's header: the profile switcher with its menu, the account menu and the balance.
import { Blocks, Check, ChevronDown, LogOut } from "lucide-react";
import { useEffect, useRef, type FocusEvent } from "react";
import type { AccountUser, ProfileSummary } from "../lib/apiTypes";
import { AvatarHead } from "../shell/AvatarHead";
import { BrandMark } from "../shell/BrandMark";
import { COIN_PICTURE, WALLET_PICTURE } from "./launcherPictures";

interface ProfileMenuProps {
  profiles: ProfileSummary[];
  selectedId: string | undefined;
  open: boolean;
  onToggle: () => void;
  onSelect: (id: string) => void;
}

export function ProfileSwitcher({ profiles, selectedId, open, onToggle, onSelect }: ProfileMenuProps) {
  return (
    <div className="profile-switcher">
      <button type="button" className="grid-button" aria-label="Выбрать профиль" aria-expanded={open} onClick={onToggle}>
        <Blocks size={20} />
      </button>
      <BrandMark compact />
      {open && (
        <div className="profile-menu">
          {profiles.map((profile, index) => {
            const active = profile.id === selectedId;
            return (
              <button
                type="button"
                key={profile.id}
                className={active ? "active" : undefined}
                style={{ animationDelay: `${index * 35}ms` }}
                onClick={() => onSelect(profile.id)}
              >
                <span className="profile-thumb">
                  {profile.iconUrl ? <img src={profile.iconUrl} alt="" /> : profile.displayName.charAt(0)}
                </span>
                <span>
                  <strong>{profile.displayName}</strong>
                  <small>Minecraft {profile.minecraftVersion}</small>
                </span>
                {active && <Check size={15} />}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}

interface AccountMenuProps {
  user: AccountUser;
  open: boolean;
  onToggle: () => void;
  onShowAccount: () => void;
  onShowServers: () => void;
  onSignOut: () => void;
  onTopUp: () => void;
}

export function AccountArea({ user, open, onToggle, onShowAccount, onShowServers, onSignOut, onTopUp }: AccountMenuProps) {
  const area = useRef<HTMLDivElement>(null);
  const menuButton = useRef<HTMLButtonElement>(null);
  const toggle = useRef(onToggle);
  toggle.current = onToggle;
  const firstEntry = useRef<HTMLButtonElement>(null);
  // The menu takes the focus on its first entry as it opens.
  useEffect(() => {
    if (open) firstEntry.current?.focus();
  }, [open]);
  // Escape closes the open menu; focus inside it goes back to the button that opened it.
  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      const focusInside = area.current?.contains(document.activeElement) ?? false;
      toggle.current();
      if (focusInside) menuButton.current?.focus();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [open]);

  // The open menu closes once the focus goes on past it and its button; going between the two
  // keeps it, so that a press on the button toggles it rather than closing and reopening it.
  const menu = useRef<HTMLDivElement>(null);
  const closeOnLeave = (event: FocusEvent) => {
    const next = event.relatedTarget;
    if (!open || !(next instanceof Node)) return;
    if (menu.current?.contains(next) || menuButton.current?.contains(next)) return;
    toggle.current();
  };

  return (
    <div className="account" ref={area}>
      <button
        ref={menuButton}
        type="button"
        className="profile-account-button"
        aria-label="Меню аккаунта"
        aria-expanded={open}
        onClick={onToggle}
        onBlur={closeOnLeave}
      >
        <AvatarHead user={user} />
        <span>
          <small>ВЫ ВОШЛИ КАК</small>
          <strong title={user.username}>{user.username}</strong>
        </span>
        <ChevronDown size={19} />
      </button>
      {/* Right after its button, so that Tab goes from the button into the open menu. */}
      {open && (
        <div className="design-user-menu" ref={menu} onBlur={closeOnLeave}>
          <button ref={firstEntry} type="button" onClick={onShowAccount}>
            Личный кабинет
          </button>
          <button type="button" onClick={onShowServers}>
            Серверы
          </button>
          <button type="button" onClick={onSignOut}>
            <LogOut size={16} /> Выйти
          </button>
        </div>
      )}
      <button type="button" className="balance-button" aria-label="Пополнить баланс" onClick={onTopUp}>
        <img src={COIN_PICTURE} alt="" />
        <span>
          <strong>{user.balance}</strong>
          <small>VELK COINS</small>
        </span>
        <img className="wallet-icon" src={WALLET_PICTURE} alt="" />
      </button>
    </div>
  );
}
