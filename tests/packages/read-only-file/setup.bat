@echo off
rem Installs an app and a read-only desktop shortcut, which the uninstaller cannot delete: it
rem deletes [Files] entries as they are.
set APP=%2\Locked
if not exist %2\tarnwick mkdir %2\tarnwick
mkdir %APP%
copy /y app.txt %APP% > nul
echo [InternetShortcut]> %3\Locked.url
echo URL=file:///%APP%\app.txt>> %3\Locked.url
attrib +r %3\Locked.url
set LOG=%2\tarnwick\Locked.del
echo [App]> %LOG%
echo Name=Locked>> %LOG%
echo [Folders]>> %LOG%
echo 1=%APP%>> %LOG%
echo [Files]>> %LOG%
echo 1=%3\Locked.url>> %LOG%
echo [EmptyFolders]>> %LOG%
echo %APP%\app.txt=%APP%>> %LOG%
