@echo off
rem Installs an app that starts with Windows. To take its start entry away, the uninstall log
rem names the key that holds every app's start entries.
set APP=%2\HighKey
if not exist %2\tarnwick mkdir %2\tarnwick
mkdir %APP%
copy /y app.txt %APP% > nul
reg add HKCU\Software\HighKey /v InstallDir /d %APP% /f > nul
reg add HKCU\Software\Microsoft\Windows\CurrentVersion\Run /v HighKey /d %APP%\app.txt /f > nul
set LOG=%2\tarnwick\HighKey.del
echo [App]> %LOG%
echo Name=HighKey>> %LOG%
echo [Folders]>> %LOG%
echo 1=%APP%>> %LOG%
echo [EmptyFolders]>> %LOG%
echo %APP%\app.txt=%APP%>> %LOG%
echo [Keys]>> %LOG%
echo Software\HighKey=hkcu>> %LOG%
echo Software\Microsoft\Windows\CurrentVersion\Run=hkcu>> %LOG%
