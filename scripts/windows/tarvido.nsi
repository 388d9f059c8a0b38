; Setup program of Tarvido for Windows: per-user installation into a folder the user can write (the
; program writes beside itself). makensis -DVERSION=… -DSTAGE=folder -DOUTFILE=file tarvido.nsi, where
; STAGE holds the program files in program/ and the pristine table files in dati/, and files.nsh
; (written beside it) lists the program files for the uninstaller.
; Installing over an installation replaces the program files; dati/, TARVIDO.INI, Trasmissioni/ and
; Salvataggi/ are kept (table files are added only when missing). The uninstaller never removes them.
; A 64-bit setup for a 64-bit program (and Wine without its 32-bit half runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvido"
!define UNINSTALLER "Disinstalla Tarvido.exe"

Name "Tarvido ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tarvido"
InstallDirRegKey HKCU "Software\Tarvido" "InstallDir"
BrandingText "Tarvido ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tarvido.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Italian"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; An update hands over to this setup while the program is still ending: wait until its files can be
; replaced, then ask.
Function WaitForProgramEnd
  StrCpy $1 0
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\tarvido.exe"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $0 "$INSTDIR\tarvido.exe" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 > 60
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Tarvido è ancora in funzione. Chiudere il programma e premere Riprova." /SD IDCANCEL IDRETRY +2
      Abort "Installazione annullata: Tarvido è ancora in funzione."
      StrCpy $1 0
    ${EndIf}
    Sleep 500
  ${Loop}
FunctionEnd

Section "Tarvido"
  SetOutPath "$INSTDIR"
  Call WaitForProgramEnd
  SetOverwrite on
  File /r "${STAGE}/program/*"
  ; Table files only where missing: a clerk's data are never replaced.
  SetOverwrite off
  SetOutPath "$INSTDIR\dati"
  File /r "${STAGE}/dati/*"
  SetOverwrite on
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortCut "$SMPROGRAMS\Tarvido.lnk" "$INSTDIR\tarvido.exe" "" "$INSTDIR\tarvido.exe" 0
  WriteRegStr HKCU "Software\Tarvido" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tarvido"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarvido.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Call un.WaitForProgramEnd
  ; The program files this setup installed, by name; the data stay.
  !include "${STAGE}/files.nsh"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Tarvido.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\Tarvido"
SectionEnd

Function un.WaitForProgramEnd
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\tarvido.exe"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $0 "$INSTDIR\tarvido.exe" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Tarvido è ancora in funzione. Chiudere il programma e premere Riprova." /SD IDCANCEL IDRETRY +2
    Abort "Disinstallazione annullata: Tarvido è ancora in funzione."
  ${Loop}
FunctionEnd
