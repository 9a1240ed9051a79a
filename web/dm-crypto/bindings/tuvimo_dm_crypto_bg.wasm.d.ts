/* The exports of tuvimo_dm_crypto_bg.wasm (names as emscripten exports them). */
export const memory: WebAssembly.Memory;
export function malloc(size: number): number;
export function free(pointer: number): void;
export function dm_error_code(code: number): number;
export function dm_session_new(group_id: number, group_id_size: number, local_id: number, local_id_size: number,
  peer_id: number, peer_id_size: number, group: number, out: number): number;
export function dm_session_call(session: number, op: number, a: number, a_size: number, b: number, b_size: number): number;
export function dm_session_result(session: number): number;
export function dm_session_result_size(session: number): number;
export function dm_session_result_clear(session: number): void;
export function dm_session_is_group(session: number): number;
export function dm_session_free(session: number): void;
