// The interface kit: dialogs and forms, the scroll area, icons and the logo, avatars,
// placeholders and the small shared view hooks.
export * from './glass';
export * from './Dialog';
export * from './confirm';
export * from './FilePickerButton';
export * from './ModalForm';
export * from './ScrollArea';
export * from './scrollGeometry';
export * from './icons';
export * from './Icon';
export * from './avatarFraming';
export * from './avatarImages';
export * from './CachedAvatarImg';
export * from './StatusAvatar';
export * from './skeletons';
export * from './hostReadiness';
export * from './useUiDensity';
export * from './pullToRefresh';
export * from './onboarding';
