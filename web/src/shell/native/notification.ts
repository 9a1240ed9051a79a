// The shell's notification service.
import { invoke } from './core';

export type NotificationPermission = 'granted' | 'denied' | 'default';

export interface NotificationOptions {
  title: string;
  body?: string;
  icon?: string;
  sound?: string;
  tag?: string;
  group?: string;
  silent?: boolean;
}

export async function isPermissionGranted(): Promise<boolean> {
  return (await invoke<unknown>('plugin:notification|is_permission_granted')) === true;
}

export async function requestPermission(): Promise<NotificationPermission> {
  const answer = await invoke<unknown>('plugin:notification|request_permission');
  return answer === 'granted' || answer === 'denied' ? answer : 'default';
}

export function sendNotification(options: NotificationOptions | string): Promise<void> {
  const record = typeof options === 'string' ? { title: options } : options;
  return invoke<void>('plugin:notification|notify', { options: record });
}
