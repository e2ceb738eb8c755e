@echo off
echo Giving time for uninstaller app to close...
ping 127.0.0.1 > nul
if "%OS%"=="Windows_NT" rd /s /q %1:\tarnwick
if not "%OS%"=="Windows_NT" goto DOS
goto removebatch
:DOS
echo y | rd /s %1:\tarnwick
:removebatch
del %0