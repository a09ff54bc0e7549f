; veltrap-<version>-setup.exe: installs the plug-in into Spamihilator's folder
; and registers its uninstaller. makensis builds it from the staged package
; folder at packaging time (cmake/package_staged.cmake):
;
;   makensis -DVERSION=a.b.c.d -DSTAGED=<staged folder> -DOUTFILE=<setup.exe> setup.nsi
;
; Setup copies plugins\veltrap.dll, and veltrap-db.exe, veltrap-manager.exe
; and the help pages (veltrap-help\) beside the host's program; it never
; touches what the plug-in learned, so that an install over an older one
; keeps it. Silent: setup /S [/D=<host folder>] (exit code 2, and why on
; the standard error: no plugins folder there), uninstaller /S [/PURGE].

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include LogicLib.nsh
!include FileFunc.nsh
!include StrFunc.nsh
!include MUI2.nsh

!define PRODUCT "Veltrapaddresswarden"
!define PUBLISHER "The Veltrapaddresswarden authors"
!define HOST "Spamihilator"
!define HOST_PROGRAM "Spamihilator.exe"
!define UNINSTALLER "veltrap-uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define MENU_FOLDER "$SMPROGRAMS\${PRODUCT}"
!define MANAGER_SHORTCUT "${PRODUCT} manager.lnk"
!define HELP_SHORTCUT "${PRODUCT} help.lnk"
; The manager's settings, in %APPDATA% of each user who ran it.
!define MANAGER_SETTINGS "${PRODUCT}\veltrap-manager.ini"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES\${HOST}"
; An upgrade goes where the last install went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT} for ${HOST}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 ${PUBLISHER} (MIT License)"

!define MUI_ABORTWARNING
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup installs ${PRODUCT} into ${HOST}'s folder: the folder of ${HOST_PROGRAM}, which holds the plugins folder."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "${HOST}'s folder"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE HostFolderLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "${PRODUCT} is installed. Start ${HOST} again: the plug-in is among its plug-ins. The manager and the help are in the Start menu, under ${PRODUCT}."
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

${UnStrStr}

; The plug-in's files in a data folder (the plugins folder, or its
; VirtualStore copy, given with its trailing backslash): the database, the
; logs, the ignore list and the export, with the backups and lock files made
; beside them, the dated backups, and new files (<name>.new and random digits) an interrupted
; change left.
!macro DeleteLearnedFiles folder
  !insertmacro DeleteFileFamily "${folder}veltrap.dat"
  !insertmacro DeleteFileFamily "${folder}veltrap_ignore.txt"
  !insertmacro DeleteFileFamily "${folder}veltrap.csv"
  Delete "${folder}veltrap_log.txt"
  Delete "${folder}veltrap_addresses.txt"
  ; The dated backups veltrap-db backup and the manager's Back up name.
  Delete "${folder}veltrap-backup-*.dat"
!macroend
!macro DeleteFileFamily path
  Delete "${path}"
  Delete "${path}.bak"
  Delete "${path}.lock"
  Delete "${path}.new*"
  Delete "${path}.bak.new*"
!macroend

; Functions both setup and the uninstaller call (the uninstaller's are
; named un.*).
!macro HostFunctions un
; Pushes 1 when the host runs: a process runs ${HOST_PROGRAM}, or a host
; holds the installed plug-in loaded (a loaded DLL cannot be opened for
; writing), else 0.
Function ${un}HostRunning
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $3 0
  ${If} ${FileExists} "$INSTDIR\plugins\veltrap.dll"
    ClearErrors
    FileOpen $0 "$INSTDIR\plugins\veltrap.dll" a
    ${If} ${Errors}
      StrCpy $3 1
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
  ${If} $3 == 0
    ; TH32CS_SNAPPROCESS; PROCESSENTRY32W is 556 bytes, szExeFile at 36.
    System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r0'
    ${If} $0 != -1
      System::Call '*(i 556, &l552) p .r1'
      System::Call 'kernel32::Process32FirstW(p r0, p r1) i .r2'
      ${DoWhile} $2 != 0
        System::Call '*$1(i, i, i, i, i, i, i, i, i, &w260 .r2)'
        ${If} $2 == "${HOST_PROGRAM}"
          StrCpy $3 1
          ${Break}
        ${EndIf}
        System::Call 'kernel32::Process32NextW(p r0, p r1) i .r2'
      ${Loop}
      System::Free $1
      System::Call 'kernel32::CloseHandle(p r0)'
    ${EndIf}
  ${EndIf}
  StrCpy $0 $3
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Asks the user to close the host while it runs, and waits until it has
; closed (silent: waits without asking). Cancel quits, having changed nothing.
Function ${un}WaitForHost
  Push $0
  ${Do}
    Call ${un}HostRunning
    Pop $0
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    ${If} ${Silent}
      Sleep 1000
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${HOST} is running. Please close it (also its icon in the notification area), then click Retry." IDRETRY +2
      Quit
    ${EndIf}
  ${Loop}
  Pop $0
FunctionEnd
!macroend
!insertmacro HostFunctions ""
!insertmacro HostFunctions "un."

; Pushes the reason $INSTDIR is not a host folder, or "" when it is one.
Function HostFolderProblem
  ${If} ${FileExists} "$INSTDIR\plugins\*.*"
    Push ""
  ${Else}
    Push "$INSTDIR has no plugins folder, so it is not ${HOST}'s folder. Choose the folder that holds ${HOST_PROGRAM} and its plugins folder."
  ${EndIf}
FunctionEnd

Function .onInit
  ; A 32-bit setup sees the 32-bit Program Files; the host may be in the other.
  ${If} $INSTDIR == "$PROGRAMFILES\${HOST}"
  ${AndIfNot} ${FileExists} "$INSTDIR\plugins\*.*"
  ${AndIf} ${FileExists} "$PROGRAMFILES64\${HOST}\plugins\*.*"
    StrCpy $INSTDIR "$PROGRAMFILES64\${HOST}"
  ${EndIf}
  ${If} ${Silent}
    Call HostFolderProblem
    Pop $0
    ${If} $0 != ""
      ; Said on the standard error a caller gave, as a console program would.
      System::Call 'kernel32::GetStdHandle(i -12) p .r1'
      ${If} $1 != 0
      ${AndIf} $1 != -1
        FileWrite $1 "$0$\r$\n"
      ${EndIf}
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function HostFolderLeave
  Call HostFolderProblem
  Pop $0
  ${If} $0 != ""
    MessageBox MB_OK|MB_ICONSTOP "$0"
    Abort
  ${EndIf}
FunctionEnd

Section "-${PRODUCT}" SectionFiles
  Call WaitForHost
  SetOverwrite on
  SetOutPath "$INSTDIR\plugins"
  File "${STAGED}/plugins/veltrap.dll"
  SetOutPath "$INSTDIR"
  File "${STAGED}/veltrap-db.exe"
  File "${STAGED}/veltrap-manager.exe"
  ; An older version's pages go, with any it had that this one has not.
  RMDir /r "$INSTDIR\veltrap-help"
  SetOutPath "$INSTDIR\veltrap-help"
  File /r "${STAGED}/veltrap-help/*.*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  SetShellVarContext all
  CreateDirectory "${MENU_FOLDER}"
  CreateShortcut "${MENU_FOLDER}\${MANAGER_SHORTCUT}" "$INSTDIR\veltrap-manager.exe" "" "$INSTDIR\veltrap-manager.exe" 0 \
    SW_SHOWNORMAL "" "What the plug-in learned, to search and correct"
  CreateShortcut "${MENU_FOLDER}\${HELP_SHORTCUT}" "$INSTDIR\veltrap-help\index.html" "" "" 0 \
    SW_SHOWNORMAL "" "How the plug-in works, its files and its programs"

  SectionGetSize ${SectionFiles} $0
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\veltrap-manager.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Pushes the VirtualStore copy of the plugins folder that veltrap-db where
; names (with its trailing backslash), or "" when there is none.
Function un.VirtualStoreFolder
  Push $0
  Push $1
  Push $2
  nsExec::ExecToStack '"$INSTDIR\veltrap-db.exe" where'
  Pop $0
  Pop $1
  StrCpy $0 ""
  ${UnStrStr} $1 $1 "VirtualStore copy: "
  ${If} $1 != ""
    StrCpy $1 $1 "" 19
    StrCpy $2 0
    ${Do}
      StrCpy $0 $1 1 $2
      ${If} $0 == "$\r"
      ${OrIf} $0 == "$\n"
      ${OrIf} $0 == ""
        ${Break}
      ${EndIf}
      IntOp $2 $2 + 1
    ${Loop}
    StrCpy $0 $1 $2
    StrCpy $1 $0 4
    ${If} $1 == "none"
      StrCpy $0 ""
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Section "Uninstall"
  Call un.WaitForHost

  ; What the plug-in learned stays unless the user says otherwise, or /PURGE.
  StrCpy $1 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PURGE" $2
  ${IfNot} ${Errors}
    StrCpy $1 1
  ${EndIf}
  ${If} $1 == 0
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON1 \
      "Keep what ${PRODUCT} learned?$\n$\nYes keeps its database, its logs and the ignore list, so that a later install goes on from them. No deletes them too." \
      /SD IDYES IDYES keep
    StrCpy $1 1
    keep:
  ${EndIf}

  ${If} $1 == 1
    Call un.VirtualStoreFolder
    Pop $0
    ${If} $0 != ""
      !insertmacro DeleteLearnedFiles "$0"
      Delete "$0..\veltrap-host.ini"
    ${EndIf}
    !insertmacro DeleteLearnedFiles "$INSTDIR\plugins\"
    Delete "$INSTDIR\veltrap-host.ini"
    ReadEnvStr $0 APPDATA
    ${If} $0 != ""
      Delete "$0\${MANAGER_SETTINGS}"
      Delete "$0\${MANAGER_SETTINGS}.new*"
      RMDir "$0\${PRODUCT}"
    ${EndIf}
  ${EndIf}

  Delete "$INSTDIR\plugins\veltrap.dll"
  Delete "$INSTDIR\veltrap-db.exe"
  Delete "$INSTDIR\veltrap-manager.exe"
  RMDir /r "$INSTDIR\veltrap-help"
  Delete "$INSTDIR\${UNINSTALLER}"
  SetShellVarContext all
  Delete "${MENU_FOLDER}\${MANAGER_SHORTCUT}"
  Delete "${MENU_FOLDER}\${HELP_SHORTCUT}"
  RMDir "${MENU_FOLDER}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
