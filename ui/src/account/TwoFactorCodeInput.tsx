/** Keeps only the digits of a typed one-time code. */
export function digitsOnly(value: string): string {
  return value.replace(/\D/g, "");
}

export function TwoFactorCodeInput({ value, onChange }: { value: string; onChange: (code: string) => void }) {
  return (
    <input
      type="text"
      required
      aria-label="Код 2FA"
      placeholder="Код из приложения"
      autoComplete="one-time-code"
      inputMode="numeric"
      pattern="[0-9]{6}"
      maxLength={6}
      value={value}
      onChange={(event) => onChange(digitsOnly(event.target.value))}
    />
  );
}
