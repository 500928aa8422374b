; The per-user installer: no elevation, the program under the user's own Programs folder, a
; Start-menu shortcut, an uninstall entry in the user's hive, and the web view runtime fetched
; when the machine has none. packaging/CMakeLists.txt runs makensis with these defines:
;   VERSION        the version shown and recorded, x.y.z
;   STAGE          the folder of the files to install (dornavik.exe, WebView2Loader.dll)
;   ICON           the program icon (.ico)
;   BOOTSTRAPPER   the https address of the web view runtime's bootstrapper
;   RUNTIME_SETUP  the runtime step's helper (runtime_setup/): the staged one, which takes only
;                  Microsoft's signed runtime installer; the tests give theirs
;   DOWNLOAD_SECONDS  how long the bootstrapper's download may take
;   OUTFILE        the installer to write
;   SIGN           optional: a command that signs the file named by its last argument
;   ABOUT          the product's web address, for the uninstall entry
;   MSI_UPGRADE_CODE  the MSI's upgrade code, {...}: a per-machine install of the MSI stops this one
; Exit codes (the README's table): 0 done; 1 cancelled by the user; 2 stopped by an error;
; 1618 Dornavik is running and did not close (try again later); 1638 another version stays:
; a newer one (without /ALLOWDOWNGRADE) or the MSI's per-machine one.
; A 64-bit installer for a 64-bit program: it also runs where only 64-bit programs can.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
; Installed files get the time they are installed at; none of the build's times is kept, so two
; builds of the same sources are the same bytes.
SetDateSave off

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinMessages.nsh"
!include "WordFunc.nsh"

!define PRODUCT "Dornavik"
!define PUBLISHER "Dornavik"
!define PROGRAM "dornavik.exe"
; The program's identifier names the entry, as it names the profile folder.
!define IDENTIFIER "app.dornavik.masaustu"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define PROFILE_FOLDER "$LOCALAPPDATA\${IDENTIFIER}"
; Where Microsoft documents a registered Evergreen runtime, per machine and per user.
!define RUNTIME_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!ifndef MSI_UPGRADE_CODE
!error "MSI_UPGRADE_CODE is not given"
!endif
!ifndef ABOUT
!error "ABOUT is not given"
!endif
!ifndef RUNTIME_SETUP
!define RUNTIME_SETUP "${STAGE}\runtime-setup.exe"
!endif
!ifndef DOWNLOAD_SECONDS
!define DOWNLOAD_SECONDS 120
!endif
; Microsoft's standalone runtime installer under its own name: placed beside the setup, it is
; used instead of the download (machines without the internet).
!define OFFLINE_RUNTIME "MicrosoftEdgeWebView2RuntimeInstallerX64.exe"
; The program's main window, which a running Dornavik is asked to close through.
!define WINDOW_CLASS "Velqo Window"
!define WINDOW_TITLE "Dornavik"
!define EXIT_RUNNING 1618
!define EXIT_OTHER_VERSION 1638

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An installed version is upgraded where it is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" ""

!ifdef SIGN
!finalize '${SIGN} "%1"' = 0
!uninstfinalize '${SIGN} "%1"' = 0
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_TEXT_TOP "The program is removed. Your data (sign-in, settings and the page's stored data) is kept unless you tick the box."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A running program keeps its executable locked: replacing or removing files under it would leave
; some of them of the old version. It is asked to close; if it stays, a silent run ends with
; nothing changed, and a user is told and may retry.
!macro CLOSE_RUNNING un
Function ${un}CloseRunning
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $2 0
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\${PROGRAM}"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $0 "$INSTDIR\${PROGRAM}" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    ${If} $2 = 0
      DetailPrint "${PRODUCT} is running: asking it to close"
    ${EndIf}
    FindWindow $1 "${WINDOW_CLASS}" "${WINDOW_TITLE}"
    ${If} $1 <> 0
      SendMessage $1 ${WM_CLOSE} 0 0 /TIMEOUT=2000
    ${EndIf}
    ; A copy that found no runtime shows only its missing-runtime dialog (the very copy a user
    ; reruns the installer beside): a dialog whose process is the installed program's.
    StrCpy $3 0
    ${Do}
      FindWindow $3 "#32770" "" 0 $3
      ${If} $3 = 0
        ${Break}
      ${EndIf}
      System::Call 'user32::GetWindowThreadProcessId(p r3, *i .r4)'
      ; PROCESS_QUERY_LIMITED_INFORMATION
      System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r4) p .r5'
      ${If} $5 != 0
        StrCpy $6 ""
        System::Call 'kernel32::QueryFullProcessImageNameW(p r5, i 0, w .r6, *i ${NSIS_MAX_STRLEN})'
        System::Call 'kernel32::CloseHandle(p r5)'
        ${If} $6 == "$INSTDIR\${PROGRAM}"
          SendMessage $3 ${WM_CLOSE} 0 0 /TIMEOUT=2000
        ${EndIf}
      ${EndIf}
    ${Loop}
    Sleep 500
    IntOp $2 $2 + 1
    ${If} $2 >= 40
      ${If} ${Silent}
        SetErrorLevel ${EXIT_RUNNING}
        Abort "${PRODUCT} is running and did not close; nothing was changed."
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is still running. Close it, then choose Retry." /SD IDCANCEL IDRETRY +3
      SetErrorLevel ${EXIT_RUNNING}
      Abort "${PRODUCT} is running; nothing was changed."
      StrCpy $2 0
    ${EndIf}
  ${Loop}
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING ""
!insertmacro CLOSE_RUNNING "un."

; The entry's commands run the uninstaller in place (_?=), so that their caller waits for it and
; gets its exit code (NSIS's own hand-over to a copy in %TEMP% returns at once, with 0). A
; running program's file cannot be deleted, so the uninstaller in place runs a copy of itself
; outside the folder (/COPY), waits for it and ends with its exit code; a last copy (/CLEANUP)
; waits for that end, then removes the uninstaller's file and the folder left empty.
Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/COPY" $1
  ${IfNot} ${Errors}
    Return
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/CLEANUP=" $1
  ${IfNot} ${Errors}
    ; SYNCHRONIZE
    System::Call 'kernel32::OpenProcess(i 0x100000, i 0, i r1) p .r2'
    ${If} $2 != 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i 60000)'
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Quit
  ${EndIf}
  InitPluginsDir
  CopyFiles /SILENT "$EXEPATH" "$PLUGINSDIR\uninstall.exe"
  StrCpy $0 ""
  ${If} ${Silent}
    StrCpy $0 "/S "
  ${EndIf}
  StrCpy $1 2
  ClearErrors
  ExecWait '"$PLUGINSDIR\uninstall.exe" /COPY $0_?=$INSTDIR' $1
  ${If} ${Errors}
    StrCpy $1 2
  ${EndIf}
  ${If} $1 = 0
    System::Call 'kernel32::GetCurrentProcessId() i .r2'
    Exec '"$PLUGINSDIR\uninstall.exe" /CLEANUP=$2 _?=$INSTDIR'
  ${EndIf}
  SetErrorLevel $1
  Quit
FunctionEnd

; Stops before anything is changed: silently with its exit code, else after telling the user.
!macro STOP_WITH code text
  MessageBox MB_OK|MB_ICONSTOP "${text}" /SD IDOK
  SetErrorLevel ${code}
  Quit
!macroend

Function .onInit
  ; The MSI's per-machine install and this per-user one would make two Start entries, two
  ; uninstall entries and one profile between them.
  System::Call 'msi::MsiEnumRelatedProductsW(w "${MSI_UPGRADE_CODE}", i 0, i 0, w .r0) i .r1'
  ${If} $1 = 0
    !insertmacro STOP_WITH ${EXIT_OTHER_VERSION} "${PRODUCT} is installed for all users of this computer (by its MSI). Use that one, or have it removed first."
  ${EndIf}
  ; An older version over a newer one only when asked for.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ${VersionCompare} $0 "${VERSION}" $1
    ${If} $1 = 1
      ${GetParameters} $2
      ClearErrors
      ${GetOptions} $2 "/ALLOWDOWNGRADE" $3
      ${If} ${Errors}
        !insertmacro STOP_WITH ${EXIT_OTHER_VERSION} "${PRODUCT} $0 is installed, newer than ${VERSION}. Nothing was changed."
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd


; "pv" names an installed version; empty or 0.0.0.0 means none (Microsoft's guidance).
!macro CHECK_RUNTIME root key
  ${If} $0 == ""
    ClearErrors
    ReadRegStr $1 ${root} "${key}" "pv"
    ${IfNot} ${Errors}
    ${AndIf} $1 != ""
    ${AndIf} $1 != "0.0.0.0"
      StrCpy $0 $1
    ${EndIf}
  ${EndIf}
!macroend

Section "${PRODUCT}" SecProgram
  SectionIn RO
  SetShellVarContext current
  Call CloseRunning
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "${STAGE}\${PROGRAM}"
  File "${STAGE}\WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" _?=$INSTDIR'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${ABOUT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "HelpLink" "${ABOUT}"
  ; YYYYMMDD, as Windows Installer writes it for its own entries.
  ${GetTime} "" "L" $0 $1 $2 $3 $4 $5 $6
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallDate" "$2$1$0"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; The program's own dialog tells a user without a runtime at start; fetching one here spares
; that. Any failure only leaves that dialog to do its job.
Section "WebView2 runtime" SecRuntime
  SectionIn RO
  ; Administrators who deploy the runtime themselves.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NORUNTIME" $1
  ${IfNot} ${Errors}
    DetailPrint "/NORUNTIME: the WebView2 runtime is left alone"
    Return
  ${EndIf}
  SetRegView 64
  StrCpy $0 ""
  !insertmacro CHECK_RUNTIME HKLM "SOFTWARE\WOW6432Node\${RUNTIME_CLIENT}"
  !insertmacro CHECK_RUNTIME HKCU "Software\${RUNTIME_CLIENT}"
  SetRegView lastused
  ${If} $0 != ""
    DetailPrint "WebView2 runtime $0 is installed"
    Return
  ${EndIf}
  InitPluginsDir
  ; The helper downloads within a time limit and checks what would run (runtime_setup/): it runs
  ; with the user's rights, so nothing runs but the runtime's installer as Microsoft signed it.
  File "/oname=$PLUGINSDIR\runtime-setup.exe" "${RUNTIME_SETUP}"
  ; A copy in the installer's own folder: the file checked is the file run.
  StrCpy $1 "$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe"
  ${If} ${FileExists} "$EXEDIR\${OFFLINE_RUNTIME}"
    DetailPrint "Using the WebView2 runtime's installer beside the setup"
    ClearErrors
    CopyFiles /SILENT "$EXEDIR\${OFFLINE_RUNTIME}" $1
    ${If} ${Errors}
      DetailPrint "${OFFLINE_RUNTIME} could not be read; ${PRODUCT} tells how to get the runtime at start"
      Return
    ${EndIf}
  ${Else}
    DetailPrint "Downloading the WebView2 runtime's installer"
    ClearErrors
    ExecWait '"$PLUGINSDIR\runtime-setup.exe" fetch "${BOOTSTRAPPER}" "$1" ${DOWNLOAD_SECONDS}' $2
    ${If} ${Errors}
    ${OrIf} $2 <> 0
      DetailPrint "The WebView2 runtime could not be downloaded ($2); ${PRODUCT} tells how to get it at start"
      Return
    ${EndIf}
  ${EndIf}
  ClearErrors
  ; Both the downloaded file and the one beside the setup: 6 no valid signature, 7 signed under
  ; a root that is not Microsoft's, 8 another Microsoft program.
  ExecWait '"$PLUGINSDIR\runtime-setup.exe" check "$1"' $2
  ${If} ${Errors}
  ${OrIf} $2 <> 0
    DetailPrint "The file is not the WebView2 runtime's installer as Microsoft signed it ($2): not run"
    Delete $1
    Return
  ${EndIf}
  DetailPrint "Installing the WebView2 runtime"
  ClearErrors
  ExecWait '"$1" /silent /install' $2
  ${If} ${Errors}
  ${OrIf} $2 <> 0
    DetailPrint "The WebView2 runtime's installer failed ($2); ${PRODUCT} tells how to get it at start"
  ${EndIf}
SectionEnd

Section "un.${PRODUCT}" UnSecProgram
  SectionIn RO
  SetShellVarContext current
  Call un.CloseRunning
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\${PROGRAM}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  ; Only if empty: whatever else the user put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Unticked by default, and so never taken by a silent uninstall.
Section /o "un.Also remove my data" UnSecProfile
  SetShellVarContext current
  RMDir /r "${PROFILE_FOLDER}"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecProgram} "The program, its Start-menu shortcut and its uninstall entry."
  !insertmacro MUI_DESCRIPTION_TEXT ${UnSecProfile} "Also delete ${PROFILE_FOLDER}: the sign-in, settings and data the page stored."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
