; Qorv's Windows installer. scripts/package-windows.sh builds it on Debian:
;   makensis -DVERSION=x.y.z -DSTAGE=<folder> -DOUTFILE=<setup.exe>
;            [-DHAVE_VST3] [-DLICENSE_FILE=<file>] qorv.nsi
; STAGE holds the files as the zip has them: VST2\qorv.dll and
; VST2\qorv-lookahead.dll (Qorv Lookahead), CLAP\qorv.clap and, with
; HAVE_VST3, the bundle VST3\Qorv.vst3.
;
; The plug-ins are 64-bit, so the installer is a 64-bit program too (NSIS
; 3's amd64-unicode target: it runs on every Windows that can load them, and
; under a 64-bit-only wine), working in the 64-bit Program Files and Common
; Files and the registry's 64-bit view.
;
; Where the files go: qorv.dll and qorv-lookahead.dll into the folder the
; user picks (the directory page, /D= when silent), qorv.clap into Common
; Files\CLAP, Qorv.vst3 into Common Files\VST3, the uninstaller into Program
; Files\Tellvane\Qorv. The uninstall entry records the VST 2.4 folder, so
; that the uninstaller and the next installer know where the DLLs are.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include WordFunc.nsh

!ifndef VERSION
  !error "VERSION, STAGE and OUTFILE must be defined (see scripts/package-windows.sh)"
!endif
!ifndef STAGE
  !error "VERSION, STAGE and OUTFILE must be defined (see scripts/package-windows.sh)"
!endif
!ifndef OUTFILE
  !error "VERSION, STAGE and OUTFILE must be defined (see scripts/package-windows.sh)"
!endif

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Qorv"
!define APP_DIR "$PROGRAMFILES64\Tellvane\Qorv"
!define UNINSTALLER "Uninstall Qorv.exe"
!define DEFAULT_VST2_DIR "$PROGRAMFILES64\VSTPlugins\Tellvane"

Name "Qorv ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "Tellvane Qorv ${VERSION}"
; No InstallDir: $INSTDIR is empty in .onInit unless /D= gave one, which is
; how .onInit tells the user's choice from the default.

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Qorv"
VIAddVersionKey /LANG=1033 "CompanyName" "Tellvane"
VIAddVersionKey /LANG=1033 "FileDescription" "Qorv ${VERSION} installer"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Tellvane"

Var PreviousVst2Dir
Var Vst2Dir
Var Handle

; A file that a running host has loaded cannot be replaced or deleted, and
; Windows says so only when it is tried: each of Qorv's files already there
; is opened for writing first, before anything changes. While one is in use
; the user is asked to close the host; a silent run, or Cancel, fails with
; nothing changed (exit code 2).
!macro DEFINE_WAIT_UNTIL_FREE UN
  Function ${UN}WaitUntilFree
    Exch $R0
    ${If} ${FileExists} $R0
      ${Do}
        ClearErrors
        FileOpen $Handle $R0 a
        ${IfNot} ${Errors}
          FileClose $Handle
          ${ExitDo}
        ${EndIf}
        ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R0 is in use.$\r$\n$\r$\n\
Close every program that has Qorv loaded (your host), then choose Retry." /SD IDCANCEL IDRETRY`
          Abort "$R0 is in use: nothing was changed."
        ${EndIf}
      ${Loop}
    ${EndIf}
    Pop $R0
  FunctionEnd
!macroend
!insertmacro DEFINE_WAIT_UNTIL_FREE ""
!insertmacro DEFINE_WAIT_UNTIL_FREE "un."
!macro WaitUntilFree UN PATH
  Push "${PATH}"
  Call ${UN}WaitUntilFree
!macroend

; A file that could not be written after all (a host loaded it since the
; check) fails the install rather than leaving the old one in its place.
!macro CheckWritten WHAT
  ${If} ${Errors}
    Abort "${WHAT} could not be written: is it in use?"
  ${EndIf}
!macroend

; A VST 2.4 folder that Qorv's file was the last one in goes; when it is the
; default one, so does VSTPlugins above it, once nothing else is in it.
; RMDir takes only empty folders: other plug-ins and their folders stay.
!macro RemoveVst2Folder DIR
  RMDir "${DIR}"
  ${If} "${DIR}" == "${DEFAULT_VST2_DIR}"
    RMDir "$PROGRAMFILES64\VSTPlugins"
  ${EndIf}
!macroend

!define MUI_ABORTWARNING
!ifdef LICENSE_FILE
  !insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!endif
!define MUI_PAGE_HEADER_TEXT "VST 2.4 plug-in folder"
!define MUI_PAGE_HEADER_SUBTEXT "Choose the folder your host scans for VST 2.4 plug-ins."
!ifdef HAVE_VST3
  !define OTHER_FORMATS "qorv.clap goes into $COMMONFILES64\CLAP and Qorv.vst3 into $COMMONFILES64\VST3"
!else
  !define OTHER_FORMATS "qorv.clap goes into $COMMONFILES64\CLAP"
!endif
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup puts the VST 2.4 plug-ins qorv.dll and qorv-lookahead.dll \
(Qorv Lookahead) into this folder; \
add it to your host's plug-in folders if the host does not scan it already. \
${OTHER_FORMATS}, where hosts always look."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "VST 2.4 plug-in folder"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
  ReadRegStr $PreviousVst2Dir HKLM "${UNINST_KEY}" "VST2Folder"
  ReadRegStr $0 HKLM "${UNINST_KEY}" "DisplayVersion"
  ${If} $0 != ""
    ${VersionCompare} "$0" "${VERSION}" $1
    ${If} $1 == 1
      ; Going back is allowed, but not by accident; silent installs are
      ; deliberate, so /S goes ahead.
      MessageBox MB_YESNO|MB_ICONQUESTION "Qorv $0 is installed, which is newer than \
this installer's ${VERSION}.$\r$\n$\r$\nReplace it with ${VERSION}?" /SD IDYES IDYES +2
      Abort
    ${EndIf}
  ${EndIf}
  ${If} $INSTDIR == ""
    ; The folder of the installed copy, else the default.
    ${If} $PreviousVst2Dir != ""
      StrCpy $INSTDIR $PreviousVst2Dir
    ${Else}
      StrCpy $INSTDIR "${DEFAULT_VST2_DIR}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Qorv" SecQorv
  SectionIn RO
  SetOverwrite try

  !insertmacro WaitUntilFree "" "$INSTDIR\qorv.dll"
  !insertmacro WaitUntilFree "" "$INSTDIR\qorv-lookahead.dll"
  ${If} $PreviousVst2Dir != ""
    !insertmacro WaitUntilFree "" "$PreviousVst2Dir\qorv.dll"
    !insertmacro WaitUntilFree "" "$PreviousVst2Dir\qorv-lookahead.dll"
  ${EndIf}
  !insertmacro WaitUntilFree "" "$COMMONFILES64\CLAP\qorv.clap"
!ifdef HAVE_VST3
  !insertmacro WaitUntilFree "" "$COMMONFILES64\VST3\Qorv.vst3\Contents\x86_64-win\Qorv.vst3"
!endif

  ; The installed copy was in another folder: it goes, or a host that scans
  ; both folders would find two Qorvs, one of them old.
  ${If} $PreviousVst2Dir != ""
  ${AndIf} $PreviousVst2Dir != $INSTDIR
    Delete "$PreviousVst2Dir\qorv.dll"
    Delete "$PreviousVst2Dir\qorv-lookahead.dll"
    !insertmacro RemoveVst2Folder "$PreviousVst2Dir"
  ${EndIf}

  SetOutPath "$INSTDIR"
  ClearErrors
  File "${STAGE}\VST2\qorv.dll"
  !insertmacro CheckWritten "$INSTDIR\qorv.dll"
  File "${STAGE}\VST2\qorv-lookahead.dll"
  !insertmacro CheckWritten "$INSTDIR\qorv-lookahead.dll"
  SetOutPath "$COMMONFILES64\CLAP"
  File "${STAGE}\CLAP\qorv.clap"
  !insertmacro CheckWritten "$COMMONFILES64\CLAP\qorv.clap"
!ifdef HAVE_VST3
  ; A bundle is a folder: files that an older version had and this one has
  ; not must not stay behind in it.
  RMDir /r "$COMMONFILES64\VST3\Qorv.vst3"
  SetOutPath "$COMMONFILES64\VST3\Qorv.vst3"
  File /r "${STAGE}\VST3\Qorv.vst3\*"
  !insertmacro CheckWritten "$COMMONFILES64\VST3\Qorv.vst3"
!endif

  SetOutPath "${APP_DIR}"
  WriteUninstaller "${APP_DIR}\${UNINSTALLER}"

  ; One entry, whatever was installed before: the same key is rewritten.
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "Qorv"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "Tellvane"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$\"${APP_DIR}\${UNINSTALLER}$\""
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" "$\"${APP_DIR}\${UNINSTALLER}$\""
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" "$\"${APP_DIR}\${UNINSTALLER}$\" /S"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "${APP_DIR}"
  WriteRegStr HKLM "${UNINST_KEY}" "VST2Folder" "$INSTDIR"
  SectionGetSize ${SecQorv} $0
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
  ReadRegStr $Vst2Dir HKLM "${UNINST_KEY}" "VST2Folder"
FunctionEnd

; Only Qorv's own files go: the shared folders (CLAP, VST3, a VST 2.4 folder
; that holds other plug-ins) stay, with everything else in them.
Section "Uninstall"
  ${If} $Vst2Dir != ""
    !insertmacro WaitUntilFree "un." "$Vst2Dir\qorv.dll"
    !insertmacro WaitUntilFree "un." "$Vst2Dir\qorv-lookahead.dll"
  ${EndIf}
  !insertmacro WaitUntilFree "un." "$COMMONFILES64\CLAP\qorv.clap"
!ifdef HAVE_VST3
  !insertmacro WaitUntilFree "un." "$COMMONFILES64\VST3\Qorv.vst3\Contents\x86_64-win\Qorv.vst3"
!endif
  ${If} $Vst2Dir != ""
    Delete "$Vst2Dir\qorv.dll"
    Delete "$Vst2Dir\qorv-lookahead.dll"
    !insertmacro RemoveVst2Folder "$Vst2Dir"
  ${EndIf}
  Delete "$COMMONFILES64\CLAP\qorv.clap"
!ifdef HAVE_VST3
  RMDir /r "$COMMONFILES64\VST3\Qorv.vst3"
!endif
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\Tellvane"
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
