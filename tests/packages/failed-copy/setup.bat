@echo off
rem Installs an app whose program was left out of the package: its copy fails, and the script
rem goes on as if all went well.
set APP=%2\Copier
if not exist %2\tarnwick mkdir %2\tarnwick
mkdir %APP%
copy /y app.txt %APP% > nul
copy /y copier.exe %APP% > nul
set LOG=%2\tarnwick\Copier.del
echo [App]> %LOG%
echo Name=Copier>> %LOG%
echo [Folders]>> %LOG%
echo 1=%APP%>> %LOG%
echo [EmptyFolders]>> %LOG%
echo %APP%\app.txt=%APP%>> %LOG%
