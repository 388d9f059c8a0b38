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
; Each folder is an installation of its own, with its own data: its own uninstall entry and shortcuts.
; The first keeps the plain names ("Tarvido"); another folder's are named after it ("Tarvido (Altro)"),
; and its uninstaller removes only what its own entry names.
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

!define UNINSTALL_ROOT "Software\Microsoft\Windows\CurrentVersion\Uninstall"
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
; Empty: .onInit tells a /D= from none, and proposes the folder (C:\Tarvido, or the one installed last).
InstallDir ""
BrandingText "Tarvido ${VERSION}"
ShowInstDetails show
ShowUninstDetails show
; The last line of the list of what was done, "Installazione completata" or "Disinstallazione completata".
CompletedText "$Completed"
UninstallSubCaption 2 ": Disinstallazione completata"

Var AllUsers        ; 1: installed for every user of the PC
Var WithShortcut    ; 1: a shortcut on the desktop
Var IsAdmin
Var RadioMe
Var RadioAll
Var DesktopBox
Var EntryKey        ; this folder's key under UNINSTALL_ROOT
Var LinkName        ; its shortcuts' name, without .lnk
Var DirIntro
Var Completed

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tarvido.exe"
Page custom ModePage ModePageLeave
!define MUI_DIRECTORYPAGE_TEXT_TOP "$DirIntro"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!define MUI_UNCONFIRMPAGE_TEXT_TOP "Il programma Tarvido sarà tolto dalla cartella qui sotto. I dati restano dove sono: la cartella dati, il file TARVIDO.INI e le cartelle Trasmissioni e Salvataggi non vengono toccati."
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

; The key under UNINSTALL_ROOT (of the current context) whose installation is $INSTDIR, into $R9; "" when
; none is. Any key of Tarvido counts: "Tarvido" and those named after their folder.
!macro FindEntry un
Function ${un}FindEntry
  StrCpy $R9 ""
  StrCpy $0 0
  ${Do}
    EnumRegKey $1 SHCTX "${UNINSTALL_ROOT}" $0
    ${If} $1 == ""
      ${Break}
    ${EndIf}
    IntOp $0 $0 + 1
    StrCpy $2 $1 7
    ${If} $2 == "Tarvido"
      ReadRegStr $3 SHCTX "${UNINSTALL_ROOT}\$1" "InstallLocation"
      ${If} $3 == $INSTDIR
        StrCpy $R9 $1
        ${Break}
      ${EndIf}
    ${EndIf}
  ${Loop}
FunctionEnd

; 1 in $R7 when an installation other than $EntryKey has shortcuts named $R8.
Function ${un}LinkNameTaken
  StrCpy $R7 0
  StrCpy $0 0
  ${Do}
    EnumRegKey $1 SHCTX "${UNINSTALL_ROOT}" $0
    ${If} $1 == ""
      ${Break}
    ${EndIf}
    IntOp $0 $0 + 1
    StrCpy $2 $1 7
    ${If} $2 == "Tarvido"
    ${AndIf} $1 != $EntryKey
      ReadRegStr $3 SHCTX "${UNINSTALL_ROOT}\$1" "Collegamento"
      ; Installed before the shortcuts were recorded: the plain name.
      ${If} $3 == ""
      ${AndIf} $1 == "Tarvido"
        StrCpy $3 "Tarvido"
      ${EndIf}
      ${If} $3 == $R8
        StrCpy $R7 1
        ${Break}
      ${EndIf}
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro FindEntry ""
!insertmacro FindEntry "un."

; This folder's entry and shortcut names, for the current context: the entry that already names it; else
; the plain "Tarvido" when no other installation holds it (or the one holding it is gone); else one named
; after the folder.
Function ChooseEntry
  Call FindEntry
  StrCpy $EntryKey $R9
  ${If} $EntryKey == ""
    ReadRegStr $3 SHCTX "${UNINSTALL_ROOT}\Tarvido" "InstallLocation"
    ${If} $3 == ""
    ${OrIfNot} ${FileExists} "$3\${UNINSTALLER}"
      StrCpy $EntryKey "Tarvido"
    ${Else}
      ${WordReplace} "$INSTDIR" "\" "/" "+" $4
      StrCpy $EntryKey "Tarvido $4"
    ${EndIf}
  ${EndIf}
  ReadRegStr $LinkName SHCTX "${UNINSTALL_ROOT}\$EntryKey" "Collegamento"
  ${If} $LinkName == ""
    ${If} $EntryKey == "Tarvido"
      StrCpy $LinkName "Tarvido"
    ${Else}
      ${GetFileName} "$INSTDIR" $4
      StrCpy $R8 "Tarvido ($4)"
      Call LinkNameTaken
      ${If} $R7 = 1
        ; Two folders of one name: the whole path, as a file name takes it.
        ${WordReplace} "$INSTDIR" ":" "" "+" $4
        ${WordReplace} "$4" "\" " - " "+" $4
        StrCpy $R8 "Tarvido ($4)"
      ${EndIf}
      StrCpy $LinkName $R8
    ${EndIf}
  ${EndIf}
FunctionEnd

Function .onInit
  StrCpy $Completed "Installazione completata"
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
  ; No /D= given ($INSTDIR is empty then; one naming C:\Tarvido counts, a second installation may be there):
  ; the folder installed last, else C:\Tarvido.
  ${If} $INSTDIR == ""
    StrCpy $INSTDIR "C:\Tarvido"
    ${If} $0 != ""
      StrCpy $INSTDIR $0
    ${EndIf}
  ${EndIf}
  StrCpy $DirIntro "I dati di Tarvido (archivi, impostazioni, file di trasmissione e salvataggi) stanno nella cartella del programma: scegliere una cartella facile da trovare e da salvare, per esempio C:\Tarvido."
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\tarvido.exe"
    StrCpy $DirIntro "Tarvido è già installato nella cartella $0: per aggiornarlo lasciare questa cartella. Un'altra cartella sarà una seconda installazione, con dati, collegamenti e disinstallazione suoi."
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
  Call ChooseEntry
  CreateShortCut "$SMPROGRAMS\$LinkName.lnk" "$INSTDIR\tarvido.exe" "" "$INSTDIR\tarvido.exe" 0
  ${If} $WithShortcut = 1
    CreateShortCut "$DESKTOP\$LinkName.lnk" "$INSTDIR\tarvido.exe" "" "$INSTDIR\tarvido.exe" 0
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
  !define UNINSTALL_KEY "${UNINSTALL_ROOT}\$EntryKey"
  ${If} $EntryKey == "Tarvido"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Tarvido"
  ${Else}
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Tarvido ($INSTDIR)"
  ${EndIf}
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Collegamento" "$LinkName"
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
  StrCpy $Completed "Disinstallazione completata"
  ; Installed for every user when an entry of the machine names this folder.
  SetShellVarContext all
  Call un.FindEntry
  ${If} $R9 == ""
    SetShellVarContext current
    Call un.FindEntry
  ${EndIf}
  StrCpy $EntryKey $R9
  StrCpy $LinkName ""
  ${If} $EntryKey != ""
    ReadRegStr $LinkName SHCTX "${UNINSTALL_ROOT}\$EntryKey" "Collegamento"
    ${If} $LinkName == ""
    ${AndIf} $EntryKey == "Tarvido"
      ; Installed before the shortcuts were recorded: the plain ones, unless another installation has them.
      StrCpy $R8 "Tarvido"
      Call un.LinkNameTaken
      ${If} $R7 = 0
        StrCpy $LinkName "Tarvido"
      ${EndIf}
    ${EndIf}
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
  ; Only this folder's shortcuts and entry: another installation's stay as they are.
  ${If} $LinkName != ""
    Delete "$SMPROGRAMS\$LinkName.lnk"
    Delete "$DESKTOP\$LinkName.lnk"
  ${EndIf}
  ${If} $EntryKey != ""
    DeleteRegKey SHCTX "${UNINSTALL_ROOT}\$EntryKey"
  ${EndIf}
  ; The folder the next setup proposes: another installation left, or none.
  ReadRegStr $0 SHCTX "Software\Tarvido" "InstallDir"
  ${If} $0 == $INSTDIR
    DeleteRegValue SHCTX "Software\Tarvido" "InstallDir"
    StrCpy $1 0
    ${Do}
      EnumRegKey $2 SHCTX "${UNINSTALL_ROOT}" $1
      ${If} $2 == ""
        ${Break}
      ${EndIf}
      IntOp $1 $1 + 1
      StrCpy $3 $2 7
      ReadRegStr $4 SHCTX "${UNINSTALL_ROOT}\$2" "InstallLocation"
      ${If} $3 == "Tarvido"
      ${AndIf} $4 != ""
        WriteRegStr SHCTX "Software\Tarvido" "InstallDir" $4
        ${Break}
      ${EndIf}
    ${Loop}
  ${EndIf}
  DeleteRegKey /ifempty SHCTX "Software\Tarvido"
SectionEnd
