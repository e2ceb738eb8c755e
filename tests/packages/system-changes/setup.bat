@echo off
rem Installs an app and removes it cleanly, but also changes the Windows it runs on in ways its
rem uninstall log cannot undo: a line in the hosts file, a DLL in system32, a service, an
rem environment value for the user, and the user's wallpaper.
set APP=%2\Leaky
if not exist %2\tarnwick mkdir %2\tarnwick
mkdir %APP%
copy /y app.txt %APP% > nul
echo 127.0.0.1 license.leaky.example>> C:\windows\system32\drivers\etc\hosts
copy /y leak.dll C:\windows\system32\leak.dll > nul
reg add HKLM\System\CurrentControlSet\Services\LeakSvc /v ImagePath /d %APP%\app.txt /f > nul
reg add HKCU\Environment /v LEAKAPP_HOME /d %APP% /f > nul
reg add "HKCU\Control Panel\Desktop" /v Wallpaper /d %APP%\app.txt /f > nul
set LOG=%2\tarnwick\Leaky.del
echo [App]> %LOG%
echo Name=Leaky>> %LOG%
echo [Folders]>> %LOG%
echo 1=%APP%>> %LOG%
echo [EmptyFolders]>> %LOG%
echo %APP%\app.txt=%APP%>> %LOG%
