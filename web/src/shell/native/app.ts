// The shell's application service: version, name, exit and the mobile back button.
import { Channel, invoke } from './core';

export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

export function getName(): Promise<string> {
  return invoke<string>('plugin:app|name');
}

export function getIdentifier(): Promise<string> {
  return invoke<string>('plugin:app|identifier');
}

export function getFrameworkVersion(): Promise<string> {
  return invoke<string>('plugin:app|framework_version');
}

export function exit(code = 0): Promise<void> {
  return invoke<void>('plugin:app|exit', { code });
}

export interface BackButtonPress {
  canGoBack: boolean;
}

/** Listens for presses of the mobile back button; answers the function that stops listening. */
export async function onBackButtonPress(handler: (press: BackButtonPress) => void): Promise<() => void> {
  const channel = new Channel<BackButtonPress>((press) => handler({ canGoBack: Boolean(press?.canGoBack) }));
  try {
    await invoke('plugin:app|register_listener', { event: 'back-button', handler: channel });
  } catch (error) {
    channel.close();
    throw error;
  }
  return () => {
    channel.close();
    invoke('plugin:app|remove_listener', { event: 'back-button', channelId: channel.id }).catch(() => {});
  };
}
