/**
 * Log lines go to stdout/stderr with a bracketed tag. Callers pass paths without
 * their query and never a token: legacy clients put the sign-in token in the query.
 */
export class Logger {
  constructor(private readonly quiet: boolean) {}

  info(tag: string, message: string): void {
    process.stdout.write(`[${tag}] ${message}\n`);
  }

  error(tag: string, message: string): void {
    process.stderr.write(`[${tag}] ${message}\n`);
  }

  /** The development mail sink: mail is never sent, so a person running the server reads its code here. */
  mail(to: string, kind: string, code: string): void {
    if (this.quiet) return;
    process.stdout.write(`[Mail] ${kind} for ${to}: code ${code} (not sent; this console is the mail sink)\n`);
  }

  request(method: string, path: string, status: number | string, ms: number): void {
    if (this.quiet) return;
    process.stdout.write(`[Http] ${method} ${path} ${status} ${ms}ms\n`);
  }
}

/** Cuts anything after "?" or "#" and limits the length, for log lines. */
export function loggablePath(path: string): string {
  const cut = path.split(/[?#]/, 1)[0] ?? "";
  return cut.length > 200 ? `${cut.slice(0, 200)}…` : cut;
}
