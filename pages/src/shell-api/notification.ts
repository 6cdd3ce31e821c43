// The shell's notification page API (the page's Notification interface uses it too).
import { invoke } from './core';

export const isPermissionGranted = () => invoke<boolean>('plugin:notification|is_permission_granted');
export const requestPermission = () => invoke<NotificationPermission>('plugin:notification|request_permission');
export function sendNotification(options: { title: string; body?: string } | string): void {
  const opts = typeof options === 'string' ? { title: options } : options;
  void invoke('plugin:notification|notify', { options: opts });
}
