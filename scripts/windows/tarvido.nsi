; Setup program of Tarvido for Windows. makensis -DVERSION=… -DSTAGE=folder -DOUTFILE=file -DICON=file.ico
; tarvido.nsi, where STAGE holds the program files in program/ and the pristine table files in dati/, and
; files.nsh (written beside it) lists the program files for the uninstaller.
; The program writes beside itself (dati/, TARVIDO.INI, Trasmissioni/, Salvataggi/), so the proposed
; folder is C:\Tarvido, one the office sees and backs up, writable by whoever installed it; any other
; folder is accepted. Installed for the current user (no administrator rights needed) or, run as
; administrator, for every user of the PC: then the folder is writable by the PC's users and the menu
; entries are everybody's. Command line: /S silent, /TUTTI every user, /UTENTE the current user,
; /NODESKTOP no desktop shortcut, /D=FOLDER (last, unquoted) the folder.
; Installing over an installation replaces the program files; dati/, TARVIDO.INI, Trasmissioni/ and
; Salvataggi/ are kept (table files are added only when missing). The uninstaller never removes them.
; A 64-bit setup for a 64-bit program (and Wine without its 32-bit half runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
; Run as it is started: by a user for himself; started as administrator (IT's "Esegui come
; amministratore" or a deployment tool) it may install for every user.
RequestExecutionLevel user
ManifestSupportedOS Win10
ManifestDPIAware true
ManifestDPIAwareness "PerMonitorV2,System"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include nsDialogs.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvido"
!define UNINSTALLER "Disinstalla Tarvido.exe"
!define PUBLISHER "Tarvido"
!searchparse "${VERSION}" "" VERSION_MAJOR "." VERSION_MINOR

; Signed, when a certificate is given: the uninstaller before it goes inside, the setup program last.
!ifdef SIGN
!uninstfinalize '"${SIGN}" "%1"' = 0
!finalize '"${SIGN}" "%1"' = 0
!endif

Name "Tarvido ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "C:\Tarvido"
BrandingText "Tarvido ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

Var AllUsers        ; 1: installed for every user of the PC
Var WithShortcut    ; 1: a shortcut on the desktop
Var IsAdmin
Var RadioMe
Var RadioAll
Var DesktopBox

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tarvido.exe"
Page custom ModePage ModePageLeave
!define MUI_DIRECTORYPAGE_TEXT_TOP "I dati di Tarvido (archivi, impostazioni, file di trasmissione e salvataggi) stanno nella cartella del programma: scegliere una cartella facile da trovare e da salvare, per esempio C:\Tarvido."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Italian"

VIProductVersion "${VERSION}.0.0"
VIFileVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_ITALIAN} "ProductName" "Tarvido"
VIAddVersionKey /LANG=${LANG_ITALIAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ITALIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ITALIAN} "FileDescription" "Installazione di Tarvido ${VERSION}"
VIAddVersionKey /LANG=${LANG_ITALIAN} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ITALIAN} "LegalCopyright" "${PUBLISHER}"

; The name of the mutex that a running Tarvido of $INSTDIR holds, into $2: "Tarvido " and the folder
; in lower case with / for \ (the program makes the same name of its own folder).
!macro MutexName
  ${WordReplace} "$INSTDIR" "\" "/" "+" $2
  StrLen $3 $2
  System::Call 'user32::CharLowerBuffW(w r2r2, i r3)'
  StrCpy $2 "Tarvido $2"
!macroend

; Waits until no Tarvido runs from $INSTDIR. A program at work holds its mutex: the clerk is asked at
; once to close it. A program handing over to this setup after an update has let it go and is ending:
; its files are waited for quietly, and asked about only if they stay in use.
!macro WaitForProgramEnd un
Function ${un}WaitForProgramEnd
  ${Do}
    !insertmacro MutexName
    StrCpy $3 0
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Global\$2") p .r0'
    ${If} $0 P<> 0
      System::Call 'kernel32::CloseHandle(p r0)'
      StrCpy $3 1
    ${EndIf}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "$2") p .r0'
    ${If} $0 P<> 0
      System::Call 'kernel32::CloseHandle(p r0)'
      StrCpy $3 1
    ${EndIf}
    ${If} $3 = 0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Tarvido è in funzione. Chiudere il programma e premere Riprova." /SD IDCANCEL IDRETRY +2
    Abort "Operazione annullata: Tarvido è in funzione."
  ${Loop}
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
    ${If} $1 > 20
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Tarvido è in funzione. Chiudere il programma e premere Riprova." /SD IDCANCEL IDRETRY +2
      Abort "Operazione annullata: Tarvido è in funzione."
      StrCpy $1 0
    ${EndIf}
    Sleep 500
  ${Loop}
FunctionEnd
!macroend
!insertmacro WaitForProgramEnd ""
!insertmacro WaitForProgramEnd "un."

Function .onInit
  StrCpy $WithShortcut 1
  StrCpy $IsAdmin 0
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    StrCpy $IsAdmin 1
  ${EndIf}
  ; Installed before: the same way and into the same folder, unless told otherwise.
  StrCpy $AllUsers 0
  ReadRegStr $0 HKLM "Software\Tarvido" "InstallDir"
  ${If} $0 != ""
  ${AndIf} $IsAdmin = 1
    StrCpy $AllUsers 1
  ${Else}
    ReadRegStr $0 HKCU "Software\Tarvido" "InstallDir"
  ${EndIf}
  ; $INSTDIR still the proposed folder: no /D= was given.
  ${If} $INSTDIR == "C:\Tarvido"
  ${AndIf} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/TUTTI" $R1
  ${IfNot} ${Errors}
    ${If} $IsAdmin = 0
      MessageBox MB_OK|MB_ICONSTOP "L'installazione per tutti gli utenti richiede i diritti di amministratore." /SD IDOK
      SetErrorLevel 5
      Quit
    ${EndIf}
    StrCpy $AllUsers 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/UTENTE" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/NODESKTOP" $R1
  ${IfNot} ${Errors}
    StrCpy $WithShortcut 0
  ${EndIf}
  Call ApplyMode
FunctionEnd

Function ApplyMode
  ${If} $AllUsers = 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Function ModePage
  !insertmacro MUI_HEADER_TEXT "Tipo di installazione" "Per chi installare Tarvido e come avviarlo."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "Tarvido può essere installato solo per l'utente attuale oppure, con i diritti di amministratore, per tutti gli utenti del computer, che potranno allora usarne i dati."
  Pop $0
  ${NSD_CreateRadioButton} 10u 30u 95% 12u "Solo per l'utente attuale"
  Pop $RadioMe
  ${NSD_CreateRadioButton} 10u 46u 95% 12u "Per tutti gli utenti del computer"
  Pop $RadioAll
  ${If} $IsAdmin = 0
    EnableWindow $RadioAll 0
    ${NSD_CreateLabel} 22u 60u 90% 16u "(avviare il programma di installazione con $\"Esegui come amministratore$\")"
    Pop $0
  ${EndIf}
  ${If} $AllUsers = 1
    ${NSD_Check} $RadioAll
  ${Else}
    ${NSD_Check} $RadioMe
  ${EndIf}
  ${NSD_CreateCheckBox} 0 80u 100% 12u "Crea un collegamento a Tarvido sul desktop"
  Pop $DesktopBox
  ${If} $WithShortcut = 1
    ${NSD_Check} $DesktopBox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $RadioAll $0
  ${If} $0 = ${BST_CHECKED}
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  ${NSD_GetState} $DesktopBox $0
  ${If} $0 = ${BST_CHECKED}
    StrCpy $WithShortcut 1
  ${Else}
    StrCpy $WithShortcut 0
  ${EndIf}
  Call ApplyMode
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
  CreateDirectory "$INSTDIR\Trasmissioni"
  CreateDirectory "$INSTDIR\Salvataggi"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortCut "$SMPROGRAMS\Tarvido.lnk" "$INSTDIR\tarvido.exe" "" "$INSTDIR\tarvido.exe" 0
  ${If} $WithShortcut = 1
    CreateShortCut "$DESKTOP\Tarvido.lnk" "$INSTDIR\tarvido.exe" "" "$INSTDIR\tarvido.exe" 0
  ${EndIf}
  ${If} $AllUsers = 1
    ; Every user of the PC works on the same data beside the program: the folder is theirs to write
    ; (the settings are saved through a new file that replaces TARVIDO.INI).
    nsExec::ExecToLog 'icacls "$INSTDIR" /grant *S-1-5-32-545:(OI)(CI)M /T /C /Q'
    Pop $0
    DetailPrint "Cartella scrivibile dagli utenti del computer: $0"
  ${EndIf}
  ; The size shown in the list of programs, in KB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr SHCTX "Software\Tarvido" "InstallDir" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Tarvido"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarvido.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "HelpLink" "$INSTDIR\guida\index.html"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "VersionMajor" ${VERSION_MAJOR}
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "VersionMinor" ${VERSION_MINOR}
SectionEnd

Function un.onInit
  ; Installed for every user when the machine's entry names this folder.
  SetShellVarContext current
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    SetShellVarContext all
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.WaitForProgramEnd
  ; The program files this setup installed, by name; the data stay.
  !include "${STAGE}/files.nsh"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR\Trasmissioni"
  RMDir "$INSTDIR\Salvataggi"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Tarvido.lnk"
  Delete "$DESKTOP\Tarvido.lnk"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "Software\Tarvido"
SectionEnd
