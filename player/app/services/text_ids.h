#pragma once

// The ids of the texts in the language files, by name: one table. The numbers are
// the files' own and never change; a text is added here and to both language files
// at once. "%1" in a text stands for an argument.

// X(name, id) for every text.
#define LUMO_TEXT_TABLE(X) \
  X(MainTitle, 5014) \
  X(ChooseFolder, 5019) \
  X(SettingsSaved, 5021) \
  X(CloseTip, 5022) \
  X(MinimizeTip, 5023) \
  X(MaximizeTip, 5024) \
  X(LocalFiles, 5025) \
  X(LiveView, 5026) \
  X(RemotePlayback, 5027) \
  X(DeviceConfig, 5028) \
  X(Settings, 5029) \
  X(FindDevice, 5030) \
  X(ColumnNumber, 5031) \
  X(ColumnFileName, 5032) \
  X(ColumnStartTime, 5033) \
  X(ColumnType, 5034) \
  X(ColumnChannel, 5035) \
  X(ChannelOpenFailed, 5038) \
  X(AddFiles, 5039) \
  X(Play, 5040) \
  X(Stop, 5041) \
  X(Capture, 5042) \
  X(Remove, 5043) \
  X(ClearList, 5044) \
  X(SettingsTitle, 5050) \
  X(FoldersGroup, 5054) \
  X(PictureFolder, 5055) \
  X(VideoFolder, 5056) \
  X(Save, 5057) \
  X(Exit, 5058) \
  X(Search, 5059) \
  X(Download, 5060) \
  X(Begin, 5061) \
  X(End, 5062) \
  X(FileColumn, 5063) \
  X(DownloadButton, 5064) \
  X(DeviceInformation, 5065) \
  X(Ok, 5067) \
  X(Cancel, 5068) \
  X(MessageCaption, 5069)  /* the caption of every message box */ \
  X(NoRecordings, 5070) \
  X(Config, 5071) \
  X(Audio, 5072) \
  X(AboutName, 5073) \
  X(AboutPurpose, 5074) \
  X(AboutCopyright, 5075) \
  X(SearchFailed, 5076) \
  X(SpanInvalid, 5078) \
  X(DownloadRunning, 5079) \
  X(DownloadNotWritten, 5080) \
  X(DownloadError, 5082) \
  X(DownloadComplete, 5083) \
  X(DownloadInterrupted, 5084) \
  X(UnitBusy, 5085) \
  X(RecordingGone, 5086) \
  X(UnitNoAnswer, 5087) \
  X(PictureSaved, 5090) \
  X(PictureNotSaved, 5091) \
  X(FolderMissing, 5092) \
  X(DeviceLabel, 5093) \
  X(NoDevice, 5094) \
  X(LiveVideoGroup, 5095) \
  X(StreamLabel, 5096) \
  X(MainStream, 5097) \
  X(SubStream, 5098) \
  /* Texts of this program that have no number of old; "%1" stands for an argument. */ \
  X(SettingsNotSaved, 5100)  /* %1: the settings file, %2: the reason */ \
  X(CaptureOne, 5101)  /* the capture menu: the selected window */ \
  X(CaptureAll, 5102)  /* the capture menu: every window */ \
  X(SnapshotSaved, 5103)  /* %1: the picture's path */ \
  X(SnapshotFailed, 5104) \
  X(NoSound, 5105)  /* the sound list's first entry */ \
  X(EngineMissing, 5106)  /* %1: the reason */ \
  X(AboutMenu, 5107)  /* the window menu's item that opens the About box */ \
  X(FilesNotPlayable, 5110)  /* above the list of files and reasons */ \
  X(FileMissing, 5111) \
  X(FileIsFolder, 5112) \
  X(FileEmpty, 5113) \
  X(FileNotRecording, 5114) \
  X(FileDamaged, 5115) \
  X(FileTypeNotPlayed, 5116) \
  X(FileUnreadable, 5117) \
  X(FileNotOpened, 5118)  /* the engine refused it */ \
  X(CheckingFiles, 5119)  /* %1: the file's name */ \
  X(OpeningFiles, 5120)  /* %1: the file's name */ \
  X(ListFull, 5121)  /* %1: how many files were not added */ \
  X(AddUnit, 5122)  /* the device search: adds the address field's unit */ \
  X(UnitAddressHint, 5123) \
  X(UnitAddressInvalid, 5124) \
  X(LiveUser, 5125) \
  X(LivePassword, 5126) \
  X(LiveLoginRefused, 5127) \
  /* Local playback of several files at once, its columns, its window titles. */ \
  X(ColumnLength, 5130)  /* the file list's column of each recording's length */ \
  X(RecordingsFilter, 5131)  /* the Add Files dialog's filter of recordings */ \
  X(AllFilesFilter, 5132) \
  X(AllWindowsBusy, 5133)  /* play found no window free nor any file played to its end */ \
  X(WindowTitle, 5134)  /* a grid window's title: %1 the file's name, %2 its channel "01".. */ \
  /* Snapshots, zoom, the window's tooltips and the sound volume. */ \
  X(PicturesSaved, 5150)  /* capture all: above the saved files; %1: the folder */ \
  X(ZoomReset, 5151)  /* a window's right-button menu */ \
  X(KeepPictureShape, 5152)  /* the settings: letterbox instead of stretching */ \
  X(PictureGroup, 5153)  /* the settings: the group of the picture choices */ \
  X(TipVolume, 5154) \
  X(TipPlay, 5155) \
  X(TipStop, 5156) \
  X(TipPause, 5157) \
  X(TipStopAll, 5158) \
  X(TipFast, 5159) \
  X(TipSlow, 5160) \
  X(TipStep, 5161) \
  X(TipCapture, 5162) \
  X(TipSplit, 5163)  /* %1: the number of windows */ \
  X(TipAbout, 5164) \
  X(TipDeviceLabel, 5165) \
  X(TipSpeaker, 5166) \
  X(TipBackup, 5167) \
  X(TipAddFiles, 5168) \
  X(TipStepBack, 5169) \
  /* live view: a channel whose pictures stopped (its window's title) */ \
  X(NoSignal, 5230) \
  /* The map beside the grid and its tile server in the settings. */ \
  X(MapButton, 5190) \
  X(MapTiles, 5191)  /* the settings' label of the tile server field */ \
  X(MapTilesHint, 5192) \
  X(MapTilesInvalid, 5193) \
  X(MapFailed, 5194) \
  /* Terminals of JT/T 808 and JT/T 1078: the settings' group, the device search. */ \
  X(JtGroup, 5350) \
  X(JtEnable, 5351) \
  X(JtMediaAddress, 5352) \
  X(JtMediaAddressHint, 5353) \
  X(JtPortInvalid, 5354) \
  X(JtAccept, 5355) \
  X(JtRefuse, 5356) \
  X(JtWaiting, 5357)  /* %1: the plate and maker it registered with */ \
  X(JtServiceFailed, 5358)  /* %1: the port */ \
  /* Downloads that say what they did. */ \
  X(DownloadCompleteAt, 5300)  /* %1: the file */ \
  X(OpenFolder, 5301)  /* the button that opens a file's folder */ \
  X(DownloadIncomplete, 5302)  /* %1, %2: seconds arrived and asked for, %3: the file */ \
  X(DownloadEndFailed, 5303)  /* %1, %2: seconds arrived and asked for, %3: the file */ \
  X(DownloadConnectionLost, 5304)  /* %1, %2: seconds arrived and asked for, %3: the file */ \
  X(DownloadWriteFailed, 5305)  /* %1: the reason, %2, %3: seconds written and asked for, %4: the file */ \
  X(ReasonDiskFull, 5306) \
  X(ReasonNotWritable, 5307) \
  X(ReasonWriteError, 5308) \
  X(DownloadBadDate, 5309)  /* %1: the date as the unit gave it */ \
  X(CloseDuringDownload, 5310)  /* %1: the file */ \
  X(FinishDownload, 5311) \
  X(CancelDownload, 5312) \
  X(KeepPartial, 5313) \
  X(DownloadNothing, 5314) \
  /* The backup dialog and the reasons of the jobs that write files. */ \
  X(BackupTitle, 5320)  /* the backup dialog's title */ \
  X(BackupStart, 5321) \
  X(BackupClose, 5322) \
  X(BackupProgressLabel, 5323) \
  X(BackupFileInfo, 5324) \
  X(BackupFileList, 5325) \
  X(BackupStartTime, 5326) \
  X(BackupEndTime, 5327) \
  X(BackupSeconds, 5328) \
  X(BackupSettings, 5329) \
  X(BackupSelected, 5330)  /* %1: the count */ \
  X(BackupSelectedAsf, 5331)  /* %1: the count, %2: the file, %3, %4: its start and end */ \
  X(BackupRunning, 5332)  /* %1: the count, %2: the file's number, %3: the file */ \
  X(BackupDone, 5333)  /* %1: the count, %2: the outputs, %3: their folder */ \
  X(BackupDoneFailed, 5334)  /* %1: the count, %2: how many failed, %3: the outputs, %4: their folder */ \
  X(BackupProgress, 5335)  /* %1: percent */ \
  X(BackupFailed, 5336)  /* %1: the reason, %2: the file */ \
  X(BackupNothingWritten, 5337)  /* the outputs of a backup that wrote none */ \
  X(BackupMenu, 5338)  /* the file list's menu entry */ \
  X(BackupWholeNumber, 5339) \
  X(ReasonSourceDamaged, 5340) \
  X(ReasonStopped, 5341) \
  X(ReasonNoPictures, 5342) \
  X(ReasonNotStarted, 5343) \
  X(CloseDuringBackup, 5344)  /* %1: the file */ \
  X(CancelBackup, 5345) \
  /* Why a unit could not be reached, and its key: %1 the unit, %2 and %3 fingerprints. */ \
  X(UnitLoginRefused, 5240) \
  X(UnitNoFreeConnection, 5241) \
  X(UnitKeyChanged, 5242) \
  X(AcceptUnitKey, 5243) \
  X(ForgetUnit, 5244) \
  X(ColumnKey, 5245)  /* the device search's column of each unit's key fingerprint */ \
  X(KeyRefused, 5246)  /* the device search: %1 the fingerprint of a refused claimant */ \
  /* The settings' language choice. */ \
  X(LanguageLabel, 5600) \
  X(LanguageNextStart, 5601) \
  /* The state of a live window, in its title strip. */ \
  X(LiveConnecting, 5602) \
  X(LiveShowing, 5603) \
  X(LiveRetryIn, 5604)  /* %1: seconds until the next attempt */ \
  X(LiveWrongLogin, 5605) \
  X(LiveBusy, 5618) \
  X(LiveBusyRetryIn, 5619)  /* %1: seconds until the next attempt */ \
  X(LiveKeyChanged, 5620) \
  /* The device search: whether a unit added by hand answered. */ \
  X(ColumnState, 5621) \
  X(UnitAsking, 5622) \
  X(UnitAnswered, 5623)  /* %1: its channel count */ \
  X(UnitNoAnswerAt, 5624)  /* %1: the time of the last try */ \
  X(UnitRefusedAt, 5625)  /* %1: the time of the last try */ \
  /* The live wall: the unit list, its walls and its messages. */ \
  X(ColumnUnit, 5606) \
  X(ShowAllChannels, 5607) \
  X(WallsGroup, 5608) \
  X(WallSave, 5609) \
  X(WallDelete, 5610) \
  X(WallNamePrompt, 5611) \
  X(WallNotSaved, 5612)  /* %1: why */ \
  X(LiveNoFreeWindow, 5613) \
  X(ChannelsNotShown, 5614)  /* %1: the channels, "BUS12 CH05, BUS12 CH06" */ \
  /* The file list's menu of the recordings played before. */ \
  X(RecentFiles, 5616) \
  X(RecentFileAt, 5617)  /* %1: the file's name, %2: where it was left, 00:01:23 */ \
  X(ReasonNotRecording, 5346) \
  X(ReasonNoVideo, 5347) \
  X(ReasonVideoCodec, 5348)  /* %1: the video's FOURCC */ \
  X(ReasonEmptySpan, 5349) \
  X(ReasonNoFolder, 5360) \
  X(KeepDone, 5361) \
  X(ReasonKeptPartial, 5362) \
  /* A unit's own login. */ \
  X(UnitLoginButton, 5700) \
  X(UnitLoginTitle, 5701) \
  X(UnitLoginAbout, 5702)  /* %1: the unit */ \
  X(UnitLoginUser, 5703) \
  X(UnitLoginPassword, 5704) \
  X(UnitLoginInKeyring, 5705) \
  X(UnitLoginInFile, 5706) \
  X(UnitLoginNotKept, 5707)  /* %1: why */

enum class Text : int {
#define LUMO_TEXT_ENUMERATOR(name, id) name = id,
  LUMO_TEXT_TABLE(LUMO_TEXT_ENUMERATOR)
#undef LUMO_TEXT_ENUMERATOR
};

// Every text of the table, in its order.
inline constexpr Text kAllTexts[] = {
#define LUMO_TEXT_ITEM(name, id) Text::name,
    LUMO_TEXT_TABLE(LUMO_TEXT_ITEM)
#undef LUMO_TEXT_ITEM
};
