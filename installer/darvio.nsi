;  The Windows installer of Darvio: darvio-setup-x64.exe, for one user, without an administrator prompt.
;  test-windows.sh builds it from the files of the zip:
;
;    makensis -INPUTCHARSET UTF8 -DFILES=<file list> -DOUTFILE=<setup.exe> darvio.nsi
;
;  FILES names an include that test-windows.sh writes from the zip's folder: the macros DARVIO_INSTALL_FILES and
;  DARVIO_UNINSTALL_FILES, so that the uninstaller removes exactly the files the installer put in place and
;  nothing else of a folder the user may have chosen.
;
;  This script is UTF-8 with a byte-order mark: its Chinese texts read the same on every build machine.
;
;  Silent installation for administrators: darvio-setup-x64.exe /S [/NODESKTOP] [/NOCONTEXTMENU] [/ADDTOPATH]
;  [/D=folder] (/D last, without quotes); silent removal: uninstall.exe /S.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS all
SetCompressor /SOLID lzma

!ifndef FILES | OUTFILE
  !error "Define FILES and OUTFILE (see the head of this script)"
!endif

!define PRODUCT "Darvio纯文本批量替换"
!define VERSION "3.8.2"
!define VERSION_MAJOR 3
!define VERSION_MINOR 8
!define PUBLISHER "Darvio 开发组"
!define EXE "darvio-replace.exe"
!define UNINSTALLER "uninstall.exe"
; What the program itself writes beside it: the window's settings (its Start-menu shortcut starts it there).
!define SETTINGS_FILE "dvoCf"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Darvio"
!define OWN_KEY "Software\Darvio"
!define VERB "DarvioReplace"
!define FOLDER_VERBS "Software\Classes\Directory\shell"
!define TXT_VERBS "Software\Classes\SystemFileAssociations\.txt\shell"
!define VERB_TEXT "用 Darvio 批量替换"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"
!include "WinMessages.nsh"
!include "${FILES}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Darvio"
InstallDirRegKey HKCU "${OWN_KEY}" "InstallDir"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${__FILEDIR__}/../resources/darvio.ico"
!define MUI_UNICON "${__FILEDIR__}/../resources/darvio.ico"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; English first: it is what systems in any language but Chinese get (.onInit picks).
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString SecProgram ${LANG_SIMPCHINESE} "程序（必需）"
LangString SecProgram ${LANG_ENGLISH} "Program (required)"
LangString SecProgramInfo ${LANG_SIMPCHINESE} "Darvio 窗口程序、命令行程序 darvio.exe 和“开始”菜单快捷方式。"
LangString SecProgramInfo ${LANG_ENGLISH} "The Darvio window, the command line darvio.exe and a Start-menu shortcut."
LangString SecDesktop ${LANG_SIMPCHINESE} "桌面快捷方式"
LangString SecDesktop ${LANG_ENGLISH} "Desktop shortcut"
LangString SecDesktopInfo ${LANG_SIMPCHINESE} "在桌面上放一个 Darvio 的快捷方式。"
LangString SecDesktopInfo ${LANG_ENGLISH} "Puts a shortcut to Darvio on the desktop."
LangString SecExplorer ${LANG_SIMPCHINESE} "右键菜单“${VERB_TEXT}”"
LangString SecExplorer ${LANG_ENGLISH} "Right-click menu ($\"${VERB_TEXT}$\")"
LangString SecExplorerInfo ${LANG_SIMPCHINESE} "在资源管理器里右击文件夹或 .txt 文件，即可把它们加入 Darvio 的“方式1”文件列表。"
LangString SecExplorerInfo ${LANG_ENGLISH} "Right-click a folder or a .txt file in Explorer to add it to Darvio's Mode 1 file list."
LangString SecPath ${LANG_SIMPCHINESE} "把程序文件夹加入 PATH（命令行 darvio）"
LangString SecPath ${LANG_ENGLISH} "Add the program folder to PATH (command line darvio)"
LangString SecPathInfo ${LANG_SIMPCHINESE} "加入当前用户的 PATH 环境变量，以后在新打开的命令提示符或 PowerShell 里可以直接输入 darvio。"
LangString SecPathInfo ${LANG_ENGLISH} "Adds it to your user PATH, so that new command prompts and PowerShell windows find darvio."
LangString PathTooLong ${LANG_SIMPCHINESE} "PATH 环境变量太长，安装程序无法安全地修改它，因此没有改动。如需在命令行使用 darvio，请手动把以下文件夹加入 PATH：$\r$\n$INSTDIR"
LangString PathTooLong ${LANG_ENGLISH} "Your PATH is too long for the installer to change it safely, so it was left as it is. To use darvio from the command line, add this folder to PATH yourself:$\r$\n$INSTDIR"
LangString ProgramRunning ${LANG_SIMPCHINESE} "Darvio 正在运行。请先关闭所有 Darvio 窗口（以及正在运行的 darvio 命令），然后点“重试”。"
LangString ProgramRunning ${LANG_ENGLISH} "Darvio is running. Close every Darvio window (and any darvio command that is running), then click Retry."

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "© ${PUBLISHER}"

; Waits until neither program runs from the folder: a running program's file cannot be replaced or removed.
; Opening an existing executable for writing fails while it runs. Silent runs give up (exit code 2).
!macro WAIT_UNTIL_CLOSED
  ${Do}
    StrCpy $R9 0
    ${If} ${FileExists} "$INSTDIR\${EXE}"
      ClearErrors
      FileOpen $R8 "$INSTDIR\${EXE}" a
      ${If} ${Errors}
        StrCpy $R9 1
      ${Else}
        FileClose $R8
      ${EndIf}
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\darvio.exe"
      ClearErrors
      FileOpen $R8 "$INSTDIR\darvio.exe" a
      ${If} ${Errors}
        StrCpy $R9 1
      ${Else}
        FileClose $R8
      ${EndIf}
    ${EndIf}
    ${If} $R9 = 0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramRunning)" /SD IDCANCEL IDRETRY +2
    Abort
  ${Loop}
!macroend

; PATH of the user (HKCU\Environment), read and written whole. An NSIS string holds ${NSIS_MAX_STRLEN} characters
; with its closing zero: a longer PATH cannot be read, and a longer result would be cut short, so neither is
; ever written.
!define /math PATH_LIMIT ${NSIS_MAX_STRLEN} - 1
!define ERROR_FILE_NOT_FOUND 2
; HKEY_CURRENT_USER as a 64-bit handle: (HKEY)(LONG)0x80000001, sign-extended.
!define HKCU_HANDLE -2147483647
!macro PATH_FUNCTIONS UN
  ; Takes $INSTDIR out of PATH again if this installer put it there; every other entry stays as it was.
  Function ${UN}RemoveFromPath
    ReadRegDWORD $0 HKCU "${OWN_KEY}" "AddedToPath"
    ${If} $0 <> 1
      Return
    ${EndIf}
    DeleteRegValue HKCU "${OWN_KEY}" "AddedToPath"
    ClearErrors
    ReadRegStr $0 HKCU "Environment" "Path"
    ${If} ${Errors}
      Return ; gone, or too long for NSIS to read whole: never written back cut short
    ${EndIf}
    Push $0
    Call ${UN}PathWithoutInstDir
    Pop $1
    ${If} $1 == $0
      Return
    ${EndIf}
    ${If} $1 == ""
      DeleteRegValue HKCU "Environment" "Path"
    ${Else}
      WriteRegExpandStr HKCU "Environment" "Path" $1
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  FunctionEnd

  ; The PATH on the stack without its entries naming $INSTDIR (letter case ignored, with or without a closing
  ; backslash); the other entries, empty ones included, keep their order.
  Function ${UN}PathWithoutInstDir
    Exch $0 ; PATH
    Push $1 ; result
    Push $2 ; entries kept
    Push $3 ; index
    Push $4 ; character
    Push $5 ; entry
    Push $6 ; length
    StrCpy $1 ""
    StrCpy $2 0
    StrCpy $3 0
    StrCpy $5 ""
    StrLen $6 $0
    ${Do}
      ${If} $3 < $6
        StrCpy $4 $0 1 $3
      ${Else}
        StrCpy $4 ";"
      ${EndIf}
      ${If} $4 == ";"
        ${If} $5 != "$INSTDIR"
        ${AndIf} $5 != "$INSTDIR\"
          ${If} $2 > 0
            StrCpy $1 "$1;$5"
          ${Else}
            StrCpy $1 $5
          ${EndIf}
          IntOp $2 $2 + 1
        ${EndIf}
        StrCpy $5 ""
      ${Else}
        StrCpy $5 "$5$4"
      ${EndIf}
      IntOp $3 $3 + 1
    ${LoopUntil} $3 > $6
    StrCpy $0 $1
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
  FunctionEnd
!macroend
!insertmacro PATH_FUNCTIONS ""
!insertmacro PATH_FUNCTIONS "un."

; Appends $INSTDIR unless it is listed already; records that this installer added it.
Function AddToPath
  ClearErrors
  ReadRegStr $0 HKCU "Environment" "Path"
  ${If} ${Errors}
    ; No PATH of the user's own, or one NSIS cannot read whole (too long): only the first may be made anew.
    System::Call 'advapi32::RegGetValueW(p ${HKCU_HANDLE}, w "Environment", w "Path", i 0xFFFF, p 0, p 0, p 0) i .r2'
    ${If} $2 <> ${ERROR_FILE_NOT_FOUND}
      MessageBox MB_OK|MB_ICONINFORMATION "$(PathTooLong)" /SD IDOK
      Return
    ${EndIf}
  ${EndIf}
  Push $0
  Call PathWithoutInstDir
  Pop $1
  ${If} $1 != $0
    Return ; listed already
  ${EndIf}
  ; NSIS would cut a longer result short without a word.
  StrLen $2 $0
  StrLen $3 $INSTDIR
  IntOp $2 $2 + $3
  ${If} $2 >= ${PATH_LIMIT}
    MessageBox MB_OK|MB_ICONINFORMATION "$(PathTooLong)" /SD IDOK
    Return
  ${EndIf}
  ${If} $0 == ""
    StrCpy $1 "$INSTDIR"
  ${Else}
    StrCpy $2 $0 1 -1
    ${If} $2 == ";"
      StrCpy $1 "$0$INSTDIR"
    ${Else}
      StrCpy $1 "$0;$INSTDIR"
    ${EndIf}
  ${EndIf}
  WriteRegExpandStr HKCU "Environment" "Path" $1
  WriteRegDWORD HKCU "${OWN_KEY}" "AddedToPath" 1
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

; The shortcuts and the right-click entries, so that a new installation starts from none of them.
!macro REMOVE_INTEGRATION
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${FOLDER_VERBS}\${VERB}"
  DeleteRegKey HKCU "${TXT_VERBS}\${VERB}"
  ; Keys made only to hold ours go with them; keys that hold anything else stay.
  DeleteRegKey /ifempty HKCU "${FOLDER_VERBS}"
  DeleteRegKey /ifempty HKCU "Software\Classes\Directory"
  DeleteRegKey /ifempty HKCU "${TXT_VERBS}"
  DeleteRegKey /ifempty HKCU "Software\Classes\SystemFileAssociations\.txt"
  DeleteRegKey /ifempty HKCU "Software\Classes\SystemFileAssociations"
!macroend

; One right-click entry: its text, icon and command (one start per selected item, the path in quotes).
!macro WRITE_VERB KEY
  WriteRegStr HKCU "${KEY}\${VERB}" "" "${VERB_TEXT}"
  WriteRegStr HKCU "${KEY}\${VERB}" "MUIVerb" "${VERB_TEXT}"
  WriteRegStr HKCU "${KEY}\${VERB}" "Icon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${KEY}\${VERB}\command" "" '"$INSTDIR\${EXE}" "%1"'
!macroend

Section "$(SecProgram)" SecProgram
  SectionIn RO
  !insertmacro WAIT_UNTIL_CLOSED
  !insertmacro REMOVE_INTEGRATION
  Call RemoveFromPath
  !insertmacro DARVIO_INSTALL_FILES
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  ; Started in the program's folder, where the window keeps its settings.
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${OWN_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "VersionMajor" ${VERSION_MAJOR}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "VersionMinor" ${VERSION_MINOR}
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K /G=1" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "$(SecDesktop)" SecDesktop
  SetOutPath "$INSTDIR"
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
SectionEnd

Section "$(SecExplorer)" SecExplorer
  !insertmacro WRITE_VERB "${FOLDER_VERBS}"
  !insertmacro WRITE_VERB "${TXT_VERBS}"
SectionEnd

Section /o "$(SecPath)" SecPath
  Call AddToPath
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "$(SecProgramInfo)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "$(SecDesktopInfo)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecExplorer} "$(SecExplorerInfo)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "$(SecPathInfo)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Chinese wherever the system speaks Chinese (Simplified or Traditional, any region), English elsewhere.
!macro CHOOSE_LANGUAGE
  System::Call 'kernel32::GetUserDefaultUILanguage() i .r0'
  IntOp $0 $0 & 0x3FF
  ${If} $0 = 0x04
    StrCpy $LANGUAGE ${LANG_SIMPCHINESE}
  ${Else}
    StrCpy $LANGUAGE ${LANG_ENGLISH}
  ${EndIf}
!macroend

Function .onInit
  !insertmacro CHOOSE_LANGUAGE
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/NODESKTOP" $R1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecDesktop}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/NOCONTEXTMENU" $R1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecExplorer}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/ADDTOPATH" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPath}
  ${EndIf}
FunctionEnd

; The finish page's "run": in the program's folder, as its shortcut starts it.
Function StartProgram
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\${EXE}"'
FunctionEnd

Function un.onInit
  !insertmacro CHOOSE_LANGUAGE
FunctionEnd

; Removes what the installer made and what the program writes beside itself; the user's text files, kept runs
; and anything else in the folder stay.
Section "Uninstall"
  !insertmacro WAIT_UNTIL_CLOSED
  !insertmacro REMOVE_INTEGRATION
  Call un.RemoveFromPath
  !insertmacro DARVIO_UNINSTALL_FILES
  Delete "$INSTDIR\${SETTINGS_FILE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  SetOutPath "$TEMP"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${OWN_KEY}"
SectionEnd
