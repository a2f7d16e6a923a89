@echo off
rem pelvaro-run.cmd USER KIND WORKPLACE [BEGIN END]: one scheduled run of
rem pelvaro.exe in the current folder, for the Task Scheduler.
rem
rem  - Runs take turns: each holds .pelvaro-run.lock in the working folder
rem    open for writing (Windows lets one writer in; the lock goes with the
rem    process) and waits for it at most an hour, then fails with 75.
rem  - BEGIN and END may be "yesterday" or "today" besides yyyymmdd.
rem  - It judges its own run, by the pid of the process it started and its
rem    own start, through "pelvaro-admin status --pid PID --since START", and
rem    exits with that status: 0 the run ended ok; 1 it failed, was refused,
rem    lost its connection, did not finish or did not start.
rem The programs are looked for in the folder above this one, or in
rem %PELVARO_BIN%. PowerShell tells the start and the pid.
setlocal
set "bin=%~dp0.."
if not "%PELVARO_BIN%"=="" set "bin=%PELVARO_BIN%"
if "%~3"=="" (
  echo usage: pelvaro-run.cmd USER KIND WORKPLACE [BEGIN END] 1>&2
  exit /b 2
)
set "args=%~1 %~2 %~3"
if not "%~4"=="" call :day "%~4"
if not "%~5"=="" call :day "%~5"
set "lock=.pelvaro-run.lock"
set /a tries=0
:again
set "held="
rem A lock another run holds refuses the redirection (with a word on stderr)
rem and the block does not run.
(
  set "held=1"
  call :run
) 9>>"%lock%"
if defined held exit /b %status%
set /a tries+=1
if %tries% geq 720 (
  echo pelvaro-run: another run held %CD%\%lock% for more than an hour 1>&2
  exit /b 75
)
timeout /t 5 /nobreak >nul
goto again

:day
set "d=%~1"
if /i "%d%"=="yesterday" for /f %%d in ('powershell -NoProfile -NonInteractive -Command "(Get-Date).AddDays(-1).ToString('yyyyMMdd')"') do set "d=%%d"
if /i "%d%"=="today" for /f %%d in ('powershell -NoProfile -NonInteractive -Command "(Get-Date).ToString('yyyyMMdd')"') do set "d=%%d"
set "args=%args% %d%"
exit /b 0

:run
set "err=%TEMP%\pelvaro-run-%RANDOM%%RANDOM%.txt"
for /f %%s in ('powershell -NoProfile -NonInteractive -Command "[DateTime]::UtcNow.ToString('yyyy-MM-ddTHH:mm:ss.fff+00:00')"') do set "start=%%s"
set "pid="
for /f %%p in ('powershell -NoProfile -NonInteractive -Command "$p = Start-Process -FilePath '%bin%\pelvaro.exe' -ArgumentList '%args%' -NoNewWindow -PassThru -Wait -RedirectStandardError '%err%'; $p.Id"') do set "pid=%%p"
if "%pid%"=="" (
  echo pelvaro-run: %bin%\pelvaro.exe did not start 1>&2
  set status=1
  exit /b 1
)
"%bin%\pelvaro-admin.exe" status --pid %pid% --since %start% --stderr "%err%"
set status=%errorlevel%
del "%err%" 2>nul
exit /b %status%
