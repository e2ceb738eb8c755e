@echo off
rem Installs an app and its shortcut on the desktop and in the Programs folder; the uninstall
rem log misspells the shortcut's name in both places.
set APP=%2\Typo
if not exist %2\tarnwick mkdir %2\tarnwick
mkdir %APP%
copy /y app.txt %APP% > nul
echo [InternetShortcut]> %3\Typo.url
echo URL=file:///%APP%\app.txt>> %3\Typo.url
copy /y %3\Typo.url %4\Typo.url > nul
set LOG=%2\tarnwick\Typo.del
echo [App]> %LOG%
echo Name=Typo>> %LOG%
echo [Folders]>> %LOG%
echo 1=%APP%>> %LOG%
echo [Files]>> %LOG%
echo 1=%3\Tpyo.url>> %LOG%
echo 2=%4\Tpyo.url>> %LOG%
echo [EmptyFolders]>> %LOG%
echo %APP%\app.txt=%APP%>> %LOG%
