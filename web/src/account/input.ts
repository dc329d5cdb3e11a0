// Pure helpers of the account screens' inputs.

export const codeLength = 6;
export const resendSeconds = 60;

// A code field keeps digits only, at most six of them.
export function filterCode(typed: string): string {
  return typed.replace(/\D+/g, '').slice(0, codeLength);
}

export function isCompleteCode(code: string): boolean {
  return code.length === codeLength && /^\d+$/.test(code);
}

// The username field drops typed white space and "@" (the field shows its own "@").
export function filterUsernameInput(typed: string): string {
  return typed.replace(/[\s@]+/gu, '');
}

// Seconds left before the code may be sent again, counted in whole seconds from when the countdown
// started.
export function resendSecondsLeft(startedAt: number, now: number): number {
  const elapsed = Math.floor(Math.max(0, now - startedAt) / 1000);
  return Math.max(0, resendSeconds - elapsed);
}

// The forgot-password button needs something that looks like an address.
export function looksLikeEmail(text: string): boolean {
  return text.includes('@');
}
