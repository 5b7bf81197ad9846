#pragma once

// Every preference of Settings, in declaration order: one row per preference,
//   X(property, Property, stored key, type, read rule, write rule)
// The type is one of Boolean, Integer, Float, Text, OptionalText, Date. The
// read rule is applied on every read and never written back; the write rule
// says what a change does besides storing the value (see Settings.cpp).
// Absent values read as false, 0, 0.0 or none before the read rule applies.
#define TIDEWELL_SETTINGS(X)                                                                                    \
  X(defaultFilterModus, DefaultFilterModus, "defaultFilterModus", Integer, outsideReads(0, 1, 2), plain())      \
  X(snapshotLastUpload, SnapshotLastUpload, "snapshotLastUpload", Date, asStored(), plain())                    \
  X(snapshotEnableUploads, SnapshotEnableUploads, "snapshotEnableUploads", Boolean, asStored(), plain())        \
  X(snapshotThreshold, SnapshotThreshold, "snapshotThreshold", Integer, zeroReads(4), plain())                  \
  X(syncChannelZonePurgeConfirmed, SyncChannelZonePurgeConfirmed, "syncChannelZonePurgeConfirmed", Boolean,     \
    asStored(), plain())                                                                                        \
  X(syncLastZonesCreation, SyncLastZonesCreation, "syncLastZonesCreation", Date, asStored(), plain())           \
  X(defaultDownloadTimeout, DefaultDownloadTimeout, "defaultDownloadTimeout", Integer, asStored(), plain())     \
  X(defaultRefreshOnStart, DefaultRefreshOnStart, "defaultRefreshOnStart", Boolean, asStored(), plain())        \
  X(defaultRefreshInterval, DefaultRefreshInterval, "defaultRefreshInterval", Integer, asStored(),              \
    rearmsRefreshTimer())                                                                                       \
  X(defaultUseCloudKit, DefaultUseCloudKit, "defaultUseCloudKit", Boolean, asStored(), plain())                 \
  X(defaultCloudKitSubscribed, DefaultCloudKitSubscribed, "defaultCloudKitSubscribedWithWidget", Boolean,       \
    asStored(), plain())                                                                                        \
  X(defaultDockBadgeType, DefaultDockBadgeType, "defaultDockBadgeType", Integer, asStored(), redrawsDockBadge()) \
  X(defaultConfirmationMarkAllAsReadQuantity, DefaultConfirmationMarkAllAsReadQuantity,                         \
    "defaultConfirmationMarkAllAsReadQuantity", Integer, asStored(), plain())                                   \
  X(defaultMarkAsReadAfterSelectionPeriod, DefaultMarkAsReadAfterSelectionPeriod,                               \
    "defaultMarkAsReadAfterSelectionPeriod", Integer, asStored(), plain())                                      \
  X(defaultActionAfterMarkingAllItemsAsRead, DefaultActionAfterMarkingAllItemsAsRead,                           \
    "defaultActionAfterMarkingAllItemsAsRead", Integer, asStored(), plain())                                    \
  X(defaultActionAfterClearingReadItems, DefaultActionAfterClearingReadItems,                                   \
    "defaultActionAfterClearingReadItems", Integer, asStored(), plain())                                        \
  X(defaultSidebarBadgesType, DefaultSidebarBadgesType, "defaultSidebarBadgesType", Integer, asStored(),        \
    notify(NotificationName::feedsUpdated))                                                                     \
  X(defaultTheme, DefaultTheme, "defaultTheme", Integer, asStored(), setsTheme())                               \
  X(defaultFontSize, DefaultFontSize, "defaultFontSize", Integer, belowReads(5, 12),                            \
    observedNotify(NotificationName::fontChanged).onlyWithin(5, 50))                                            \
  X(defaultFontWeight, DefaultFontWeight, "defaultFontWeight", Integer, zeroReads(300),                         \
    observedNotify(NotificationName::fontChanged))                                                              \
  X(defaultFontLineHeight, DefaultFontLineHeight, "defaultFontLineHeight", Integer, zeroReads(15),              \
    observedNotify(NotificationName::fontChanged))                                                              \
  X(defaultFontName, DefaultFontName, "defaultFontName", Text, absentReads("San Francisco"),                    \
    observedNotify(NotificationName::fontChanged))                                                              \
  X(defaultCustomFontName, DefaultCustomFontName, "defaultCustomFontName", OptionalText, asStored(), plain())   \
  X(defaultTitleFontName, DefaultTitleFontName, "defaultTitleFontName", Text, absentReads("-apple-system"),     \
    plain())                                                                                                    \
  X(defaultReadTransparency, DefaultReadTransparency, "defaultReadTransparency", Float, asStored(), plain())     \
  X(defaultMaxFeedSlideshow, DefaultMaxFeedSlideshow, "defaultMaxFeedSlideshow", Integer, zeroReads(10000),     \
    plain())                                                                                                    \
  X(defaultAppReactivation, DefaultAppReactivation, "defaultAppReactivation", Integer, asStored(), plain())     \
  X(defaultPlainSelection, DefaultPlainSelection, "defaultPlainSelection", Boolean, asStored(),                 \
    notify(NotificationName::listChanged))                                                                      \
  X(defaultArticleWidth, DefaultArticleWidth, "defaultArticleWidth", Integer, zeroReads(678),                   \
    notify(NotificationName::fontChanged))                                                                      \
  X(defaultFontSmoothing, DefaultFontSmoothing, "defaultFontSmoothing", Integer, asStored(),                    \
    notify(NotificationName::fontChanged))                                                                      \
  X(defaultUseGrayScaleIcons, DefaultUseGrayScaleIcons, "useGrayscaleIcons", Boolean, asStored(),               \
    notify(NotificationName::themeChanged))                                                                     \
  X(defaultAutoExpandDisabled, DefaultAutoExpandDisabled, "defaultAutoExpandDisabled", Boolean, asStored(),     \
    plain())                                                                                                    \
  X(defaultTitleClickAction, DefaultTitleClickAction, "defaultTitleClickAction", Integer, asStored(), plain())  \
  X(defaultLinkClickAction, DefaultLinkClickAction, "defaultLinkClickAction", Integer, asStored(), plain())     \
  X(defaultCloseAppAfterClosingAllWindows, DefaultCloseAppAfterClosingAllWindows,                               \
    "defaultCloseAppAfterClosingAllWindows", Boolean, asStored(), plain())                                      \
  X(fetchLimit, FetchLimit, "fetchLimit", Integer, asStored(), plain())                                         \
  X(defaultMarkAsReadWhileScrolling, DefaultMarkAsReadWhileScrolling, "defaultMarkAsReadWhileScrolling",        \
    Boolean, asStored(), notify(NotificationName::scrollSettingChanged))                                        \
  X(defaultLatestWhatsNew, DefaultLatestWhatsNew, "defaultLatestWhatsNew", OptionalText, asStored(), plain())   \
  X(cloudServerAddress, CloudServerAddress, "cloudServerAddress", OptionalText, asStored(), plain())            \
  X(cloudServerDatabase, CloudServerDatabase, "cloudServerDatabase", OptionalText, asStored(), plain())         \
  X(cloudServerUser, CloudServerUser, "cloudServerUser", OptionalText, asStored(), plain())                     \
  X(cloudServerChosen, CloudServerChosen, "cloudServerChosen", Boolean, asStored(), plain())                   \
  X(defaultUseLargeListFont, DefaultUseLargeListFont, "defaultUseLargeListFont", Boolean, asStored(),           \
    notify(NotificationName::listChanged))                                                                      \
  X(defaultListPreview, DefaultListPreview, "defaultListPreview", Integer, asStored(),                          \
    observedNotify(NotificationName::listChanged))                                                              \
  X(defaultTitleFontSize, DefaultTitleFontSize, "defaultTitleFontSize", Text, absentReads("2"),                 \
    notify(NotificationName::fontChanged))                                                                      \
  X(defaultResizeImagesToMaxWidth, DefaultResizeImagesToMaxWidth, "defaultResizeImagesToMaxWidth", Boolean,     \
    asStored(), notify(NotificationName::browserChanged))                                                       \
  X(defaultScanMetadata, DefaultScanMetadata, "defaultScanMetadata", Boolean, asStored(), plain())              \
  X(defaultRestoreLastSelectedList, DefaultRestoreLastSelectedList, "defaultRestoreLastSelectedList", Boolean,  \
    asStored(), plain())                                                                                        \
  X(defaultEnableLogging, DefaultEnableLogging, "defaultEnableLogging", Boolean, asStored(), plain())           \
  X(defaultListType, DefaultListType, "defaultListType", Integer, asStored(),                                   \
    observedNotify(NotificationName::listChanged))                                                              \
  X(defaultListThumbnailsSize, DefaultListThumbnailsSize, "defaultListThumbnailsSize", Float, zeroReads(64.0),  \
    notify(NotificationName::listChanged))                                                                      \
  X(defaultTitleFontWeight, DefaultTitleFontWeight, "defaultTitleFontWeight", Integer, zeroReads(700),          \
    notify(NotificationName::fontChanged))                                                                      \
  X(defaultTitleSeparator, DefaultTitleSeparator, "defaultTitleSeparator", Boolean, asStored(),                 \
    storeThenObservedNotify(NotificationName::fontChanged))                                                     \
  X(defaultLastSyncDate, DefaultLastSyncDate, "defaultLastSyncDate", Date, asStored(), plain())                 \
  X(defaultLastDownloadDate, DefaultLastDownloadDate, "defaultLastDownloadDate", Date, asStored(), plain())      \
  X(defaultUseFeedIntervalData, DefaultUseFeedIntervalData, "defaultUseFeedIntervalData", Boolean, asStored(),  \
    plain())                                                                                                    \
  X(defaultSummarizeNotifications, DefaultSummarizeNotifications, "defaultSummarizeNotifications", Integer,     \
    asStored(), plain())                                                                                        \
  X(defaultIncludeNotificationImage, DefaultIncludeNotificationImage, "defaultIncludeNotificationImage",        \
    Boolean, asStored(), plain())                                                                               \
  X(defaultAutoDeleteNotifications, DefaultAutoDeleteNotifications, "defaultAutoDeleteNotifications", Boolean,  \
    asStored(), plain())                                                                                        \
  X(defaultNotificationsPermissionRequested, DefaultNotificationsPermissionRequested,                           \
    "defaultNotificationPermissionRequested", Boolean, asStored(), plain())                                     \
  X(defaultReaderEngine, DefaultReaderEngine, "defaultReaderEngine", Integer, aboveReads(1, 1), plain())        \
  X(defaultPrimaryView, DefaultPrimaryView, "defaultPrimaryView", Integer, zeroReads(1), plain())               \
  X(defaultSkipFullArticles, DefaultSkipFullArticles, "defaultSkipFullArticles", Boolean, asStored(), plain())  \
  X(defaultReaderOptimizeParsing, DefaultReaderOptimizeParsing, "defaultReaderOptimizeParsing", Boolean,        \
    asStored(), plain())                                                                                        \
  X(defaultSortField, DefaultSortField, "defaultSortField", Integer, asStored(), setsSortField())               \
  X(defaultSortDirection, DefaultSortDirection, "defaultSortDirection", Integer, asStored(), setsSortDirection()) \
  X(defaultGroupField, DefaultGroupField, "defaultGroupField", Integer, asStored(), plain())                    \
  X(defaultShowImageLessItemsInTimeline, DefaultShowImageLessItemsInTimeline,                                   \
    "defaultShowImageLessItemsInTimeline", Boolean, asStored(), plain())                                        \
  X(syncLastCleanDate, SyncLastCleanDate, "syncLastCleanDate", Date, asStored(), mirrored())                    \
  X(syncCleanPeriod, SyncCleanPeriod, "syncCleanPeriod", Integer, aboveReads(28, 28), mirrored())               \
  X(syncReadRemovalPeriod, SyncReadRemovalPeriod, "syncReadRemovalPeriod", Integer, belowReads(3, 2),           \
    mirrored())                                                                                                 \
  X(syncUnreadRemovalPeriod, SyncUnreadRemovalPeriod, "syncUnreadRemovalPeriod", Integer, belowReads(3, 2),     \
    mirrored())                                                                                                 \
  X(defaultShowExternalLink, DefaultShowExternalLink, "defaultShowExternalLink", Boolean, asStored(), plain())  \
  X(defaultUseExternalLinkForReaderView, DefaultUseExternalLinkForReaderView,                                   \
    "defaultUseExternalLinkForReaderView", Boolean, asStored(), plain())                                        \
  X(defaultUseSystemFontForTitle, DefaultUseSystemFontForTitle, "defaultUseSystemFontForTitle", Boolean,        \
    asStored(), notify(NotificationName::fontChanged))                                                          \
  X(defaultUseSystemFontForHeaders, DefaultUseSystemFontForHeaders, "defaultUseSystemFontForHeaders", Boolean,  \
    asStored(), notify(NotificationName::fontChanged))                                                          \
  X(defaultAutoCorrectInvalidFeeds, DefaultAutoCorrectInvalidFeeds, "defaultAutoCorrectInvalidFeeds", Boolean,  \
    asStored(), plain())                                                                                        \
  X(defaultSuppressAutoFocus, DefaultSuppressAutoFocus, "defaultSuppressAutoFocus", Boolean, asStored(),        \
    plain())                                                                                                    \
  X(webDisableJavaScript, WebDisableJavaScript, "webDisableJavaScript", Boolean, asStored(),                    \
    notify(NotificationName::browserChanged))                                                                   \
  X(webPrivacyMode, WebPrivacyMode, "webPrivacyMode", Boolean, asStored(),                                      \
    notify(NotificationName::browserChanged))                                                                   \
  X(webStartMediaManually, WebStartMediaManually, "webStartMediaManually", Boolean, asStored(),                 \
    notify(NotificationName::browserChanged))                                                                   \
  X(webAlwaysResetHistory, WebAlwaysResetHistory, "webAlwaysResetHistory", Boolean, asStored(),                 \
    notify(NotificationName::browserChanged))                                                                   \
  X(twitterDownloadRetweets, TwitterDownloadRetweets, "twitterDownloadRetweets", Boolean, asStored(),           \
    mirrored())                                                                                                 \
  X(twitterDownloadLikes, TwitterDownloadLikes, "twitterDownloadLikes", Boolean, asStored(), mirrored())        \
  X(twitterDownloadReplies, TwitterDownloadReplies, "twitterDownloadReplies", Boolean, asStored(), mirrored())  \
  X(twitterDownloadAdditionalReplies, TwitterDownloadAdditionalReplies, "twitterDownloadAdditionalReplies",     \
    Boolean, asStored(), mirrored())                                                                            \
  X(spotlightIndexArticles, SpotlightIndexArticles, "spotlightIndexArticles", Boolean, asStored(), plain())     \
  X(spotlightIncludeImages, SpotlightIncludeImages, "spotlightIncludeImages", Boolean, asStored(), plain())
