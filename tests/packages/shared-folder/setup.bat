@echo off
rem Installs an app and a desktop shortcut; the uninstall log empties the whole common desktop
rem instead of deleting the shortcut.
set APP=%2\Sharer
if not exist %2\tarnwick mkdir %2\tarnwick
mkdir %APP%
copy /y app.txt %APP% > nul
echo [InternetShortcut]> %3\Sharer.url
echo URL=file:///%APP%\app.txt>> %3\Sharer.url
set LOG=%2\tarnwick\Sharer.del
echo [App]> %LOG%
echo Name=Sharer>> %LOG%
echo [Folders]>> %LOG%
echo 1=%APP%>> %LOG%
echo 2=%3>> %LOG%
echo [EmptyFolders]>> %LOG%
echo %APP%\app.txt=%APP%>> %LOG%
