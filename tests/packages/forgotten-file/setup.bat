@echo off
rem Installs an app and a desktop shortcut, and forgets the shortcut in the uninstall log.
set APP=%2\Forgetful
if not exist %2\tarnwick mkdir %2\tarnwick
mkdir %APP%
copy /y app.txt %APP% > nul
echo [InternetShortcut]> %3\Forgetful.url
echo URL=file:///%APP%\app.txt>> %3\Forgetful.url
set LOG=%2\tarnwick\Forgetful.del
echo [App]> %LOG%
echo Name=Forgetful>> %LOG%
echo [Folders]>> %LOG%
echo 1=%APP%>> %LOG%
echo [EmptyFolders]>> %LOG%
echo %APP%\app.txt=%APP%>> %LOG%
