@echo off
rem Installs Demo App. Called by install.exe as: setup.bat BINTYPE DRIVE DESKTOP PROGRAMS
rem BINTYPE is 0 on 32-bit and 6 on 64-bit Windows; DRIVE is the chosen drive, such as D:.
set ROOT=%2\tarnwick
set APP=%2\DemoApp
echo Installing Demo App to %APP% ...
if not exist %ROOT% mkdir %ROOT%
if not exist %APP% mkdir %APP%
for %%F in (demo.exe demo.ini readme.txt license.txt) do copy /y %%F %APP% > nul
xcopy docs %APP%\docs /e /i /y /q > nul
attrib +r %APP%\license.txt
echo [InternetShortcut]> %3\DemoApp.url
echo URL=file:///%APP%\demo.exe>> %3\DemoApp.url
copy /y %3\DemoApp.url %4\DemoApp.url > nul
rem The app's keys sit under a key of its own: a key shared by the maker's apps would be left
rem behind empty, or, listed in [Keys], take the other apps' keys with it.
reg add HKCU\Software\tarnwick-DemoApp /v InstallDir /d %APP% /f > nul
reg add HKCU\Software\tarnwick-DemoApp\Settings /v Greeting /d Hello /f > nul
set LOG=%ROOT%\DemoApp.del
echo [App]> %LOG%
echo Name=Demo App>> %LOG%
echo Program=%APP%\demo.exe>> %LOG%
echo [PreExecute]>> %LOG%
echo 1=cmd /c echo Closing Demo App>> %LOG%
echo [Folders]>> %LOG%
echo 1=%APP%>> %LOG%
echo [Files]>> %LOG%
echo 1=%3\DemoApp.url>> %LOG%
echo 2=%4\DemoApp.url>> %LOG%
echo [EmptyFolders]>> %LOG%
echo %APP%\docs=%APP%>> %LOG%
echo [Keys]>> %LOG%
echo Software\tarnwick-DemoApp=hkcu>> %LOG%
echo [PostExecute]>> %LOG%
echo 1=cmd /c echo Demo App is gone>> %LOG%
echo Demo App installed.
