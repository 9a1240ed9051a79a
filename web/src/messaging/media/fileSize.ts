// A file's size as the attachment chips, file cards and viewers write it.

/** "Bytes", "KB", "MB" or "GB" with at most two decimals; a size that is not a positive number reads "0 Bytes". */
export function formatFileSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 Bytes';
  const units = ['Bytes', 'KB', 'MB', 'GB'];
  const i = Math.min(units.length - 1, Math.floor(Math.log(bytes) / Math.log(1024)));
  return `${parseFloat((bytes / 1024 ** i).toFixed(2))} ${units[i]}`;
}
