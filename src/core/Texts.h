// The program's own texts and names. UTF-8; both desktops show them verbatim.
#pragma once

namespace lumivex::text {

inline constexpr const char* ProductName = "Lumivex";
inline constexpr const char* ApplicationTitle = "Lumivex";  // error box caption
inline constexpr const char* InstanceMutexName = "Lumivex_E0F477B3-3240-4105-B9CB-484D7364C0DC";

// Main window: class and caption are also how a second start finds the running copy.
inline constexpr const char* MainClassName = "TMainForm";
inline constexpr const char* MainCaption = "Lumivex";
inline constexpr const char* StartButton = "スタート(&S)";
inline constexpr const char* EscHint = "Escキーで位置表示を中止します";

// Popup menu, top to bottom; "-" is a separator.
inline constexpr const char* MenuStart = "スタート(&S)";
inline constexpr const char* MenuSetting = "設定(&O)...";
inline constexpr const char* MenuHelp = "ヘルプ(&H)";
inline constexpr const char* MenuVersion = "バージョン情報(&V)";
inline constexpr const char* MenuExit = "終了(&X)";

inline constexpr const char* CoordCaption = "CoordForm";
inline constexpr const char* CoordDesignPosText = "1000, 1000";
inline constexpr const char* CoordDesignSizeText = "0, 0";
inline constexpr const char* DesktopCaption = "DesktopForm";

// Settings dialog.
inline constexpr const char* SettingCaption = "設定";
inline constexpr const char* SettingGroup = "ホットスポットからの表示位置";
inline constexpr const char* SettingHorizontal = "水平方向";
inline constexpr const char* SettingVertical = "垂直方向";
inline constexpr const char* ButtonOk = "OK(&O)";
inline constexpr const char* ButtonCancel = "キャンセル(&C)";

// Version dialog and version record.
inline constexpr const char* VersionCaption = "バージョン情報";
inline constexpr const char* VersionLine = "Lumivex Version 1.0";
inline constexpr const char* RightsNotice = "Copyright (C) 2026 Lumivex developers";
inline constexpr const char* FileDescription = "マウスの位置を表示します。";
inline constexpr const char* Comments = "これはフリーソフトです。";

// Settings file and help.
inline constexpr const char* IniFileName = "Lumivex.ini";
inline constexpr const char* IniWriteError = "%s に書き込めません";
inline constexpr const char* HelpFileName = "Lumivex.chm";
inline constexpr const char* HelpWindowTitle = "Lumivex ヘルプ";
// The first of the manual's HTML pages, relative to the program's folder (bin/ beside share/).
inline constexpr const char* HelpPagesIndex = "../share/lumivex/help/index.htm";

// Shown when the system refuses a global input hook (tracking is then not started).
inline constexpr const char* HookRefused = "キーボードとマウスの監視を開始できません。位置表示を中止しました。";

// UI font: Tahoma at an 11-pixel character height (LOGFONT height -11).
inline constexpr const char* FontFace = "Tahoma";
inline constexpr int FontHeight = 11;

}  // namespace lumivex::text
