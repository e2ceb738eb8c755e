@echo off
rem Installs an app whose [EmptyFolders] entry names the app's folder as its own path: the
rem folder's own . and .. always match that path\*, so the folder is never removed.
set APP=%2\Own
if not exist %2\tarnwick mkdir %2\tarnwick
mkdir %APP%
copy /y app.txt %APP% > nul
set LOG=%2\tarnwick\Own.del
echo [App]> %LOG%
echo Name=Own>> %LOG%
echo [Folders]>> %LOG%
echo 1=%APP%>> %LOG%
echo [EmptyFolders]>> %LOG%
echo %APP%=%APP%>> %LOG%
