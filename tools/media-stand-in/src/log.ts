/**
 * Log lines go to stdout/stderr with a bracketed tag. Request lines carry the path only:
 * the signal address holds the access token in its query.
 */
export class Logger {
  constructor(private readonly quiet: boolean) {}

  info(tag: string, message: string): void {
    process.stdout.write(`[${tag}] ${message}\n`);
  }

  error(tag: string, message: string): void {
    process.stderr.write(`[${tag}] ${message}\n`);
  }

  request(method: string, path: string, status: number | string): void {
    if (this.quiet) return;
    process.stdout.write(`[Http] ${method} ${loggablePath(path)} ${status}\n`);
  }
}

export function loggablePath(path: string): string {
  const cut = path.split(/[?#]/, 1)[0] ?? "";
  return cut.length > 200 ? `${cut.slice(0, 200)}…` : cut;
}
