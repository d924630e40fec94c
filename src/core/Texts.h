// The program's own texts and names. UTF-8; both desktops show them verbatim.
#pragma once

#include <string>

#include "core/Capture.h"

namespace lumivex::text {

inline constexpr const char* ProductName = "Lumivex";
inline constexpr const char* ApplicationTitle = "Lumivex";  // error box caption
inline constexpr const char* InstanceMutexName = "Lumivex_E0F477B3-3240-4105-B9CB-484D7364C0DC";
// Windows: the registered window message a start with /start sends the running main window.
inline constexpr const char* StartRequestMessageName = "Lumivex_StartRequest_E0F477B3-3240-4105-B9CB-484D7364C0DC";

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
// Wayland: the windows that cover each output while tracking, and the one that takes the keyboard
// before them (where a compositor lists windows, GNOME's window switcher shows these).
inline constexpr const char* CoverCaption = "Lumivex cover";
inline constexpr const char* KeyCatcherCaption = "Lumivex keys";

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
// The Linux help viewer: its buttons, and what it shows instead of a page it cannot read (%s: the
// file).
inline constexpr const char* HelpBack = "戻る";
inline constexpr const char* HelpForward = "進む";
inline constexpr const char* HelpContentsTitle = "目次";
inline constexpr const char* HelpContentsUnreadable = "ヘルプの目次 %s を読めません。";
inline constexpr const char* HelpPageUnreadable = "ヘルプのページ %s を読めません。";

// Shown when the system refuses a global input hook (tracking is then not started).
inline constexpr const char* HookRefused = "キーボードとマウスの監視を開始できません。位置表示を中止しました。";

// Shown when the screen could not be frozen, or stopped being frozen (tracking then ends): the
// first line, a blank line, then why (CaptureProblemText).
inline constexpr const char* CaptureRefused = "画面を固定できません。位置表示を中止しました。";
inline constexpr const char* CoverLost = "画面の固定が解除されました。位置表示を中止しました。";

// The Linux command line: `lumivex --help` prints Usage; an argument it does not know is named on
// the error stream (%s) and the program goes on as without it.
inline constexpr const char* Usage =
    "使い方: lumivex [--start]\n"
    "\n"
    "マウスの位置を表示し、画面上の距離を測ります。\n"
    "\n"
    "  --start  位置表示を開始します。Lumivex が動いていれば、そのウィンドウの「スタート」と同じく\n"
    "           開始します (位置表示中やダイアログを開いている間は何もしません)。動いていなければ\n"
    "           起動してすぐに開始します。デスクトップのキーボードショートカットに割り当てて使います\n"
    "           (man lumivex)。\n"
    "  --help   この説明を表示して終了します。\n"
    "\n"
    "終了コード: 0 正常 (--start: 動いている Lumivex が開始した)、255 ほかの Lumivex が動いている\n"
    "(--start: 開始できなかった)、1 デスクトップに接続できない。\n";
inline constexpr const char* UnknownOption = "lumivex: 不明なオプション %s を無視します (使い方: lumivex --help)\n";

// UI font: Tahoma at an 11-pixel character height (LOGFONT height -11).
inline constexpr const char* FontFace = "Tahoma";
inline constexpr int FontHeight = 11;

// Why, for each capture problem.
constexpr const char* CaptureProblemText(CaptureProblem problem) {
    switch (problem) {
    case CaptureProblem::NoWay:
        return "この Wayland セッションには画面を取り込む方法 (screen copy と layer shell、またはデスクトップポータルの "
               "Screenshot) がありません。";
    case CaptureProblem::CaptureOff: return "画面の取り込みは無効にされています (LUMIVEX_WAYLAND_CAPTURE=none)。";
    case CaptureProblem::XWayland:
        return "この X サーバーは Wayland セッションの XWayland です。XWayland からは Wayland のウィンドウが見えない"
               "ため (黒く写ります)、X11 では画面を取り込めません。Wayland で起動してください "
               "(LUMIVEX_DESKTOP=wayland)。";
    case CaptureProblem::NoScreenCopy: return "この Wayland コンポジターは画面の複製 (screen copy) を提供していません。";
    case CaptureProblem::NoLayerShell: return "この Wayland コンポジターは画面を覆うための layer shell を提供していません。";
    case CaptureProblem::NoSurfaces: return "Wayland コンポジターがサーフェスまたは共有メモリを提供していません。";
    case CaptureProblem::NoOutputs: return "Wayland コンポジターに取り込む出力がありません。";
    case CaptureProblem::NoPortal:
        return "このセッションにはスクリーンショット (Screenshot) を提供するデスクトップポータルがありません。";
    case CaptureProblem::NoPortalAnswer: return "デスクトップポータルがスクリーンショットの要求に応答しませんでした。";
    case CaptureProblem::Denied:
        return "このデスクトップでは、アプリケーションによるスクリーンショットが拒否されています。"
               "デスクトップの設定 (プライバシー) で許可するか、次のコマンドで拒否の記録を消してから"
               "もう一度スタートを押し、表示される確認で許可してください。\n\n"
               "busctl --user call org.freedesktop.impl.portal.PermissionStore "
               "/org/freedesktop/impl/portal/PermissionStore org.freedesktop.impl.portal.PermissionStore "
               "DeletePermission sss screenshot screenshot \"\"";
    case CaptureProblem::GrantedLater:
        return "スクリーンショットは許可されましたが、応答を待つ時間が過ぎました。もう一度スタートを押してください。";
    case CaptureProblem::Cancelled: return "スクリーンショットはデスクトップで取り消されました。";
    case CaptureProblem::NoPicturesFolder:
        return "デスクトップはスクリーンショットをいったん画像フォルダーに保存しますが、そのフォルダーがありません。"
               "フォルダーを作ってから、もう一度スタートを押してください。";
    case CaptureProblem::PortalFailed: return "デスクトップポータルがスクリーンショットを拒否しました。";
    case CaptureProblem::BadPicture: return "デスクトップポータルの画像を使えません。";
    case CaptureProblem::LayoutChanged: return "取り込みの後で画面の構成が変わりました。";
    case CaptureProblem::CoverNotShown: return "コンポジターが取り込んだ画像を表示しませんでした。";
    case CaptureProblem::CoverClosed: return "コンポジターが画面を覆う表示を閉じました。";
    case CaptureProblem::CompositorGone: return "Wayland コンポジターとの接続が切れたか、応答しません。";
    case CaptureProblem::Failed: break;
    }
    return "画面を取り込めませんでした。";
}

// Why, with what the reason names (a folder) on a line of its own when it names something.
inline std::string CaptureProblemText(CaptureProblem problem, const std::string& named) {
    std::string t = CaptureProblemText(problem);
    if (!named.empty()) t += "\n\n" + named;
    return t;
}

}  // namespace lumivex::text
