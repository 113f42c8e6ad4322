; The setup of the program for one user: no administrator rights, the program in the
; user's own programs folder, a Start-menu shortcut that carries the application identity, and
; an entry in the user's list of installed apps. Built by packaging/windows/CMakeLists.txt,
; which defines NAME, PRODUCT (the vendor and the name), PUBLISHER, RUNTIME_PAGE (where the web view
; runtime is to be had), APP_ID, TOAST_ACTIVATOR_CLSID, VERSION, DESCRIPTION, PROGRAM_DIR (quillane.exe, WebView2Loader.dll and
; THIRD-PARTY-NOTICES.txt), SHORTCUT_HELPER, ICON, SIDE_PICTURE and HEADER_PICTURE (made from the
; icon at build time), SIGN and OUTFILE.
;
; Exit status: 0 installed; 1 cancelled by the user; 2 stopped: the program was running, the
; files could not be written, or another setup was running. A stopped setup leaves the
; previous installation exactly as it was.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

; The uninstaller is signed before it is packed, the setup once it is written (the signing
; command does nothing when no certificate is configured).
!uninstfinalize '"${SIGN}" "%1"' = 0
!finalize '"${SIGN}" "%1"' = 0

!include LogicLib.nsh
!include FileFunc.nsh
!include MUI2.nsh
; Every Spanish text the setup shows, to be read and corrected together.
!include "${__FILEDIR__}/texts.nsh"

!define PROGRAM "quillane.exe"
!define UNINSTALLER "desinstalar.exe"
!define SHORTCUT "${PRODUCT}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; The class Windows starts the program through for a click on one of its notifications after it
; ended: the shortcut names it, and the program registers its class object when it runs.
!define ACTIVATOR_KEY "Software\Classes\CLSID\${TOAST_ACTIVATOR_CLSID}"
!define RUNTIME_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; New files wait here, and old ones are kept here until the new ones are all in place.
!define STAGE "$INSTDIR\.instalacion"

Name "${PRODUCT}"
Caption "${TEXT_SETUP_CAPTION}"
UninstallCaption "${TEXT_UNINSTALL_CAPTION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
; An upgrade goes where the previous version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PUBLISHER}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${TEXT_SETUP_CAPTION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "© ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE_PICTURE}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${SIDE_PICTURE}"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${HEADER_PICTURE}"
!define MUI_HEADERIMAGE_UNBITMAP "${HEADER_PICTURE}"
!define MUI_ABORTWARNING
!define MUI_PAGE_CUSTOMFUNCTION_PRE skip_directory_on_upgrade
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "${TEXT_OPEN_PROGRAM}"
!insertmacro MUI_PAGE_FINISH
!define MUI_UNCONFIRMPAGE_TEXT_TOP "${TEXT_UNINSTALL_CONFIRM}"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Spanish"

!define ERROR_ALREADY_EXISTS 183
!define ERROR_SHARING_VIOLATION 32
!define GENERIC_WRITE 0x40000000
!define FILE_SHARE_ALL 7
!define OPEN_EXISTING 3

; One setup or uninstaller at a time: two would move the same files under each other. The
; mutex lives as long as the process.
!macro single_setup
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "Local\${APP_ID}.setup") p .r0 ?e'
  Pop $1
  ${If} $1 = ${ERROR_ALREADY_EXISTS}
    MessageBox MB_OK|MB_ICONEXCLAMATION "${TEXT_ANOTHER_SETUP}" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

!macro stop message
  MessageBox MB_OK|MB_ICONSTOP "${message}" /SD IDOK
  SetErrorLevel 2
  Abort
!macroend

Function .onInit
  !insertmacro single_setup
  Call check_runtime
FunctionEnd

Function un.onInit
  !insertmacro single_setup
FunctionEnd

; The runtime records its version for the whole machine (on 64-bit Windows in the 32-bit view
; of the registry) or for the user; no version, an empty one or 0.0.0.0 means it is missing.
; The program cannot start without it, so the user hears it now; nothing is downloaded.
Function check_runtime
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${RUNTIME_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${RUNTIME_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    MessageBox MB_YESNO|MB_ICONINFORMATION "${TEXT_RUNTIME_MISSING}" /SD IDNO IDNO done
    ExecShell "open" "${RUNTIME_PAGE}"
  ${EndIf}
  done:
FunctionEnd

Function skip_directory_on_upgrade
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    Abort
  ${EndIf}
FunctionEnd

; Moves one new file into place, the old one (if any) aside. Sets the error flag on failure.
!macro swap_in name folder
  ${IfNot} ${Errors}
    ${If} ${FileExists} "${folder}\${name}"
      Rename "${folder}\${name}" "${STAGE}\anterior\${name}"
    ${EndIf}
    ${IfNot} ${Errors}
      Rename "${STAGE}\nuevo\${name}" "${folder}\${name}"
    ${EndIf}
  ${EndIf}
!macroend

; Undoes swap_in, whatever part of it was done.
!macro swap_back name folder
  ${IfNot} ${FileExists} "${STAGE}\nuevo\${name}"
    Rename "${folder}\${name}" "${STAGE}\nuevo\${name}"
  ${EndIf}
  ${If} ${FileExists} "${STAGE}\anterior\${name}"
    Rename "${STAGE}\anterior\${name}" "${folder}\${name}"
  ${EndIf}
!macroend

; Moves the installed program aside, where no one can start it any more, and makes sure that
; it is not running: Windows refuses to open a running program's file for writing. While it
; runs, the user is asked to close it and the program is put back. Sets $0 to 1 once it is
; aside (or was never there).
Function move_program_aside
  retry:
  StrCpy $0 1
  ${IfNot} ${FileExists} "$INSTDIR\${PROGRAM}"
    Return
  ${EndIf}
  ClearErrors
  Rename "$INSTDIR\${PROGRAM}" "${STAGE}\anterior\${PROGRAM}"
  ${If} ${Errors}
    StrCpy $0 0
    Return
  ${EndIf}
  System::Call 'kernel32::CreateFileW(w "${STAGE}\anterior\${PROGRAM}", i ${GENERIC_WRITE}, i ${FILE_SHARE_ALL}, p 0, i ${OPEN_EXISTING}, i 0, p 0) p .r1 ?e'
  Pop $2
  ${If} $1 P<> -1
    System::Call 'kernel32::CloseHandle(p r1)'
    Return
  ${EndIf}
  Rename "${STAGE}\anterior\${PROGRAM}" "$INSTDIR\${PROGRAM}"
  ${If} $2 <> ${ERROR_SHARING_VIOLATION}
    StrCpy $0 0
    Return
  ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${TEXT_RUNNING_INSTALL}" /SD IDCANCEL IDRETRY retry
  RMDir /r "${STAGE}"
  SetErrorLevel 2
  Abort
FunctionEnd

Section
  SetShellVarContext current
  ; The files of an interrupted setup go first.
  RMDir /r "${STAGE}"
  ClearErrors
  CreateDirectory "${STAGE}\nuevo"
  CreateDirectory "${STAGE}\anterior"
  CreateDirectory "$SMPROGRAMS"
  ${If} ${Errors}
    !insertmacro stop "${TEXT_FOLDER_NOT_MADE}"
  ${EndIf}

  ; Everything new is written before anything old is touched, so a full disk or a write error
  ; leaves the installed version as it was.
  SetOutPath "${STAGE}\nuevo"
  File "${PROGRAM_DIR}/${PROGRAM}"
  File "${PROGRAM_DIR}/WebView2Loader.dll"
  File "${PROGRAM_DIR}/THIRD-PARTY-NOTICES.txt"
  WriteUninstaller "${STAGE}\nuevo\${UNINSTALLER}"
  ; Nothing may keep the stage as its current folder, or it could not be removed.
  SetOutPath "$INSTDIR"
  InitPluginsDir
  File "/oname=$PLUGINSDIR\make_shortcut.exe" "${SHORTCUT_HELPER}"
  nsExec::ExecToLog '"$PLUGINSDIR\make_shortcut.exe" "${STAGE}\nuevo\${SHORTCUT}" "$INSTDIR\${PROGRAM}" "$INSTDIR" "$INSTDIR\${PROGRAM}" "${DESCRIPTION}" "${APP_ID}" "${TOAST_ACTIVATOR_CLSID}"'
  Pop $0
  ${If} ${Errors}
  ${OrIf} $0 != 0
    RMDir /r "${STAGE}"
    !insertmacro stop "${TEXT_FILES_NOT_STAGED}"
  ${EndIf}

  Call move_program_aside
  ClearErrors
  ${If} $0 <> 1
    SetErrors
  ${EndIf}
  !insertmacro swap_in "${PROGRAM}" "$INSTDIR"
  !insertmacro swap_in "WebView2Loader.dll" "$INSTDIR"
  !insertmacro swap_in "THIRD-PARTY-NOTICES.txt" "$INSTDIR"
  !insertmacro swap_in "${UNINSTALLER}" "$INSTDIR"
  !insertmacro swap_in "${SHORTCUT}" "$SMPROGRAMS"
  ${If} ${Errors}
    !insertmacro swap_back "${SHORTCUT}" "$SMPROGRAMS"
    !insertmacro swap_back "${UNINSTALLER}" "$INSTDIR"
    !insertmacro swap_back "THIRD-PARTY-NOTICES.txt" "$INSTDIR"
    !insertmacro swap_back "WebView2Loader.dll" "$INSTDIR"
    !insertmacro swap_back "${PROGRAM}" "$INSTDIR"
    RMDir /r "${STAGE}"
    !insertmacro stop "${TEXT_FILES_NOT_REPLACED}"
  ${EndIf}
  RMDir /r "${STAGE}"

  ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegStr HKCU "${ACTIVATOR_KEY}\LocalServer32" "" '"$INSTDIR\${PROGRAM}"'
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  ; The program first: its file cannot be deleted while it runs, and without it nothing else
  ; of the installation is in use.
  retry:
  Delete "$INSTDIR\${PROGRAM}"
  ${If} ${FileExists} "$INSTDIR\${PROGRAM}"
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${TEXT_RUNNING_UNINSTALL}" /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Abort
  ${EndIf}
  Delete "$SMPROGRAMS\${SHORTCUT}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir /r "${STAGE}"
  ; Only if empty: whatever the user put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${ACTIVATOR_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
