// The settings cards the search index draws from the dictionary: each card's title key, and the keys
// of the texts it is found by.
export interface SettingsCardKeys {
  id: string;
  titleKey: string;
  keys: readonly string[];
}

export const SETTINGS_CARD_KEYS: readonly SettingsCardKeys[] = [
  {
    "id": "privacy-dm",
    "titleKey": "settings.privacyDmTitle",
    "keys": [
      "settings.privacyDmTitle",
      "settings.privacyDmDescription",
      "profile.dmPrivacy",
      "settings.privacyDmDropdownDescription",
      "profile.privacyEveryone",
      "profile.privacyFriends",
      "profile.privacyNoone"
    ]
  },
  {
    "id": "privacy-calls",
    "titleKey": "settings.privacyCallsTitle",
    "keys": [
      "settings.privacyCallsTitle",
      "settings.privacyCallsDescription",
      "profile.whoCanCall",
      "profile.whoCanCallHint",
      "profile.privacyEveryone",
      "profile.privacyFriends",
      "profile.privacyNoone"
    ]
  },
  {
    "id": "privacy-activity",
    "titleKey": "settings.privacyActivityTitle",
    "keys": [
      "settings.privacyActivityTitle",
      "settings.privacyActivityDescription",
      "profile.lastSeenPrivacy",
      "profile.lastSeenPrivacyHint",
      "profile.lastSeenPrivacyEveryone",
      "profile.lastSeenPrivacyFriends",
      "profile.lastSeenPrivacyNobody"
    ]
  },
  {
    "id": "privacy-search",
    "titleKey": "settings.privacySearchTitle",
    "keys": [
      "settings.privacySearchTitle",
      "settings.privacySearchDescription",
      "settings.privacySearchVisibilityLabel",
      "settings.privacySearchVisibilityDescription",
      "profile.privacyEveryone",
      "profile.privacyFriends",
      "profile.lastSeenPrivacyNobody",
      "profile.profilePrivacy",
      "settings.privacyProfileVisibilityDescription",
      "profile.profilePublic",
      "profile.profileServersOnly"
    ]
  },
  {
    "id": "privacy-blocked",
    "titleKey": "settings.privacyBlockedTitle",
    "keys": [
      "settings.privacyBlockedTitle",
      "settings.privacyBlockedDescription",
      "settings.privacyBlockedListEmpty",
      "app.userFallback",
      "settings.privacyUnblock"
    ]
  },
  {
    "id": "account-email",
    "titleKey": "settings.accountEmailTitle",
    "keys": [
      "settings.accountEmailTitle",
      "settings.accountEmailDescription",
      "settings.emailChangeCurrent",
      "settings.emailChangeNewPlaceholder",
      "settings.emailChangeSendCode",
      "settings.emailChangeCodePlaceholder",
      "settings.emailChangeConfirm"
    ]
  },
  {
    "id": "account-password",
    "titleKey": "settings.accountPasswordTitle",
    "keys": [
      "settings.accountPasswordTitle",
      "settings.accountPasswordDescription",
      "settings.passwordForgotTitle",
      "settings.passwordForgotDescription",
      "settings.passwordForgotSendCode",
      "settings.passwordForgotCodeLabel",
      "settings.passwordForgotCodePlaceholder",
      "settings.passwordChangeNewLabel",
      "settings.passwordChangeConfirmLabel",
      "settings.passwordForgotConfirmSubmit",
      "settings.passwordForgotBackLink",
      "settings.passwordChangeCurrentLabel",
      "settings.passwordForgotLink",
      "settings.passwordChangeSubmit"
    ]
  },
  {
    "id": "account-sessions",
    "titleKey": "settings.accountSessionsTitle",
    "keys": [
      "settings.accountSessionsTitle",
      "settings.accountSessionsDescription",
      "settings.accountSessionActiveListTitle",
      "settings.accountSessionRevokeOthers",
      "settings.accountSessionLoading",
      "settings.accountSessionEmpty",
      "settings.accountSessionLocationUnknown",
      "settings.accountSessionThisDevice",
      "settings.accountSessionLastActivity",
      "settings.accountSessionIp",
      "settings.accountSessionSignedIn",
      "settings.accountSessionRevoke",
      "settings.accountSessionHistoryTitle",
      "settings.accountSessionEndedBadge"
    ]
  },
  {
    "id": "account-session",
    "titleKey": "settings.accountSessionTitle",
    "keys": [
      "settings.accountSessionTitle",
      "settings.accountSessionDescription",
      "onboarding.resetHints",
      "settings.logout"
    ]
  },
  {
    "id": "account-danger",
    "titleKey": "settings.accountDangerZoneTitle",
    "keys": [
      "settings.accountDangerZoneTitle",
      "settings.accountDangerZoneDescription"
    ]
  },
  {
    "id": "media-activity",
    "titleKey": "settings.mediaTabActivity",
    "keys": [
      "settings.mediaTabActivity",
      "settings.mediaActivityCardDescription",
      "settings.activityOnlyDesktop",
      "settings.activityShowInStatus",
      "settings.activityShowTrackDetails",
      "settings.mediaSmtcDisabledMessage",
      "settings.mediaSmtcUnknownError"
    ]
  },
  {
    "id": "media-activity-detected",
    "titleKey": "settings.mediaAppListTitle",
    "keys": [
      "settings.mediaAppListTitle",
      "settings.mediaAppListDescription",
      "settings.mediaAppListEmpty",
      "settings.mediaApplicationLabel",
      "settings.mediaSelectApplication",
      "settings.activityDisplayName",
      "common.save",
      "common.delete"
    ]
  },
  {
    "id": "media-audio-input",
    "titleKey": "settings.mediaTabAudio",
    "keys": [
      "settings.mediaTabAudio",
      "settings.mediaAudioCardDescription",
      "settings.presets",
      "settings.mediaPresetsDescription",
      "settings.microphone",
      "settings.mediaMicrophoneDescription",
      "settings.default",
      "settings.mediaTestMic",
      "settings.stop",
      "settings.test"
    ]
  },
  {
    "id": "media-audio-processing",
    "titleKey": "settings.mediaProcessingTitle",
    "keys": [
      "settings.mediaProcessingTitle",
      "settings.mediaProcessingDescription",
      "settings.noiseSuppression",
      "settings.off",
      "settings.mediaNoiseSuppressionNormal",
      "desktop.noiseRnnoise",
      "settings.mediaMicActivation",
      "settings.mediaMicActivationOn",
      "settings.autoGainControl",
      "settings.mediaAutoGainOn",
      "settings.echoCancellation",
      "settings.mediaEchoOn",
      "settings.mediaEchoOff",
      "settings.gain"
    ]
  },
  {
    "id": "media-audio-output",
    "titleKey": "settings.mediaOutputTitle",
    "keys": [
      "settings.mediaOutputTitle",
      "settings.mediaOutputDescription",
      "settings.outputDevice",
      "settings.default",
      "settings.volume"
    ]
  },
  {
    "id": "media-video-camera",
    "titleKey": "settings.mediaVideoCardDescription",
    "keys": [
      "settings.mediaVideoCardDescription",
      "settings.mediaVideoCardDescriptionFull",
      "settings.camera",
      "settings.default",
      "settings.mediaCameraPreview",
      "settings.stop",
      "settings.test"
    ]
  },
  {
    "id": "media-video-playback",
    "titleKey": "settings.mediaVideoBehaviorTitle",
    "keys": [
      "settings.mediaVideoBehaviorTitle",
      "settings.mediaVideoBehaviorDescription",
      "settings.compressVideoByDefault",
      "settings.mediaCompressVideoDescription",
      "settings.videoInlineFullAutoplay",
      "settings.videoInlineFullAutoplayHint",
      "settings.gifAutoplay",
      "settings.gifAutoplayHint"
    ]
  },
  {
    "id": "media-streaming",
    "titleKey": "settings.mediaStreamingCardDescription",
    "keys": [
      "settings.mediaStreamingCardDescription",
      "settings.mediaStreamingCardDescriptionFull",
      "settings.streamingHardwareAcceleration",
      "settings.streamingHardwareAccelerationHint",
      "settings.streamingHardwareAccelerationRestartHint"
    ]
  },
  {
    "id": "appearance-theme",
    "titleKey": "settings.appearanceThemeTitle",
    "keys": [
      "settings.appearanceThemeTitle",
      "settings.appearanceThemeDescription"
    ]
  },
  {
    "id": "appearance-background",
    "titleKey": "settings.appearanceChatBackgroundTitle",
    "keys": [
      "settings.appearanceChatBackgroundTitle",
      "settings.appearanceChatBackgroundDescription",
      "settings.chatBackgroundEnabled",
      "settings.chatBackgroundEnabledHint",
      "settings.appearanceDarkeningIntensityLabel",
      "settings.appearanceDarkeningIntensityDescription"
    ]
  },
  {
    "id": "appearance-interface",
    "titleKey": "settings.appearanceInterfaceTitle",
    "keys": [
      "settings.appearanceInterfaceTitle",
      "settings.appearanceInterfaceDescription",
      "settings.appearanceTransparencyLabel",
      "settings.appearanceTransparencyDescription",
      "settings.activityOnlyDesktop",
      "settings.appearanceCompactModeLabel",
      "settings.appearanceCompactModeDescription",
      "settings.appearanceDensityLabel",
      "settings.appearanceDensityDescription",
      "settings.appearanceDensitySpacious",
      "settings.appearanceDensityCozy",
      "settings.appearanceDensityCompact"
    ]
  },
  {
    "id": "appearance-notifications",
    "titleKey": "settings.notifications",
    "keys": [
      "settings.notifications",
      "settings.appearanceNotificationsDescription",
      "settings.enableNotifications",
      "settings.appearanceEnableNotificationsDescription",
      "settings.onlyWhenMinimized",
      "settings.appearanceOnlyWhenMinimizedDescription",
      "settings.appearanceNotificationSoundLabel",
      "settings.appearanceNotificationSoundDescription"
    ]
  },
  {
    "id": "language-interface",
    "titleKey": "settings.languageInterfaceTitle",
    "keys": [
      "settings.languageInterfaceTitle",
      "settings.languageInterfaceDescription"
    ]
  },
  {
    "id": "language-format",
    "titleKey": "settings.languageFormatTitle",
    "keys": [
      "settings.languageFormatTitle",
      "settings.languageFormatDescription",
      "settings.languageTimeFormatLabel",
      "settings.languageTimeFormat24",
      "settings.languageTimeFormat12",
      "settings.languageTimeFormatDescription"
    ]
  },
  {
    "id": "storage-usage",
    "titleKey": "settings.storageUsageTitle",
    "keys": [
      "settings.storageUsageTitle",
      "settings.storageUsageDescription",
      "settings.storageStatsUnavailable"
    ]
  },
  {
    "id": "storage-cache",
    "titleKey": "settings.storageCacheTitle",
    "keys": [
      "settings.storageCacheTitle",
      "settings.storageCacheDescription",
      "settings.aboutClearingCache",
      "settings.aboutCacheSize",
      "settings.aboutCacheSizeUnknown",
      "settings.aboutCacheClear",
      "settings.storageNoDataToClear",
      "settings.storageClearAllHint"
    ]
  },
  {
    "id": "about-info",
    "titleKey": "settings.aboutInfoTitle",
    "keys": [
      "settings.aboutInfoTitle",
      "settings.aboutInfoDescription",
      "settings.aboutVersion",
      "settings.aboutPlatform",
      "settings.aboutHostName",
      "settings.aboutHostNameHint"
    ]
  },
  {
    "id": "about-behavior",
    "titleKey": "settings.aboutBehaviorTitle",
    "keys": [
      "settings.aboutBehaviorTitle",
      "settings.aboutBehaviorDescription",
      "settings.launchAtStartup",
      "settings.aboutLaunchAtStartupDescription",
      "settings.aboutLaunchAtStartupOnlyDesktop"
    ]
  },
  {
    "id": "about-updates",
    "titleKey": "settings.aboutUpdatesTitle",
    "keys": [
      "settings.aboutUpdatesTitle",
      "settings.aboutUpdatesDescription",
      "settings.aboutUpdateAvailable",
      "settings.aboutUpdateCheckHint"
    ]
  },
  {
    "id": "about-bug-report",
    "titleKey": "bugReport.cardTitle",
    "keys": [
      "bugReport.cardTitle",
      "bugReport.cardDescription"
    ]
  },
  {
    "id": "experimental-flags",
    "titleKey": "settings.experimentalTitle",
    "keys": [
      "settings.experimentalTitle",
      "settings.experimentalDescription",
      "settings.developerModeLabel",
      "settings.developerModeDescription"
    ]
  },
  {
    "id": "account-dm-encryption",
    "titleKey": "settings.dmEncryptionTitle",
    "keys": [
      "settings.dmEncryptionTitle",
      "settings.dmEncryptionCoverage",
      "settings.dmEncryptionVerification",
      "settings.dmEncryptionReports",
      "settings.dmEncryptionAvailable",
      "settings.dmEncryptionUnavailable",
      "settings.dmEncryptionChecking",
      "settings.dmEncryptionPreviousHistory"
    ]
  },
  {
    "id": "bots-management",
    "titleKey": "settingsCopy.bots.title",
    "keys": [
      "settingsCopy.bots.title",
      "settingsCopy.bots",
      "settingsCopy.bots.description",
      "common.loading",
      "app.botBadge",
      "common.delete",
      "common.create",
      "common.cancel"
    ]
  },
  {
    "id": "bots-docs",
    "titleKey": "settingsCopy.bots.docsTitle",
    "keys": [
      "settingsCopy.bots.docsTitle",
      "settingsCopy.bots",
      "settingsCopy.bots.docsDescription"
    ]
  }
];

// Further words a few cards are found by, in Russian and English whatever the interface language.
export const EXTRA_SEARCH_KEYWORDS: Readonly<Record<string, readonly string[]>> = {
  "about-bug-report": [
    "отчёт об ошибке",
    "сообщить о баге",
    "bug report",
    "report a problem"
  ],
  "experimental-flags": [
    "режим разработчика",
    "developer mode"
  ],
  "account-dm-encryption": [
    "шифрование",
    "замочек",
    "пароль для файлов",
    "e2ee",
    "mls",
    "encrypted chats"
  ],
  "appearance-interface": [
    "размер интерфейса",
    "масштаб",
    "компактность",
    "interface size",
    "density"
  ]
};
