declare module 'virtual:tuvimo-emoji-keywords/*' {
  const table: Record<string, string[]>;
  export default table;
}
