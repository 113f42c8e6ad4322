<#
.SYNOPSIS
Comprobación de Montavel Quillane en un Windows real, paso a paso.

.DESCRIPTION
Instala en silencio el programa de comprobación (el de siempre, salvo que abre una página de
prueba que este script sirve en 127.0.0.1) en una carpeta temporal, lo abre y le guía por cada
comprobación: qué hacer y qué debe ver. Usted responde s (sí, se ve así), n (no) u o (omitir).
Al final escribe un informe de texto junto a este script y desinstala el programa.

El informe no lleva datos personales: solo la compilación de Windows, las versiones del entorno
WebView2 y de PowerShell, los resultados y el registro del programa, si lo escribe, con los
nombres de usuario, de equipo y de carpetas quitados.

Uso, desde la carpeta descomprimida:
    powershell -NoProfile -ExecutionPolicy Bypass -File .\Comprobar-Quillane.ps1

.PARAMETER Carpeta
La carpeta con el instalador, las páginas y ajustes.txt (por omisión, la de este script).
#>
[CmdletBinding()]
param(
  [string] $Carpeta = $PSScriptRoot
)

# Windows PowerShell 5.1 runs this script, as it comes with Windows 10 and 11: nothing here may
# need PowerShell 7 (tests/field-check checks the syntax and the commands used).
Set-StrictMode -Version 2.0

$InformeNombre = 'informe-comprobacion-quillane.txt'
$FormatoInforme = 1
# Turns on the program's own diagnostic log in a build that has one; the check collects what
# the program writes into its data folder.
$VariableDeRegistro = 'QUILLANE_LOG'
$Fuera = 'https://example.com/quillane-demo?desde=escritorio#ancla'

$Veredictos = @{
  Bien = 'BIEN'
  Mal = 'MAL'
  Omitida = 'OMITIDA'
  NoDisponible = 'AÚN NO EN ESTA VERSIÓN'
  NoAplica = 'NO APLICA EN ESTE EQUIPO'
}

# --- settings and pages -------------------------------------------------------------------

function Read-Ajustes([string] $Ruta) {
  $texto = [System.IO.File]::ReadAllText($Ruta, [System.Text.Encoding]::UTF8)
  $ajustes = @{}
  foreach ($linea in ($texto -split "`r?`n")) {
    if ($linea -match '^\s*([a-z]+)\s*=\s*(.*?)\s*$') {
      $ajustes[$Matches[1]] = $Matches[2]
    }
  }
  foreach ($clave in 'version', 'identificador', 'puerto', 'instalador') {
    if (-not $ajustes.ContainsKey($clave) -or $ajustes[$clave] -eq '') {
      throw "Falta «$clave» en $Ruta."
    }
  }
  if ($ajustes['puerto'] -notmatch '^[0-9]+$' -or [int] $ajustes['puerto'] -lt 1025 -or [int] $ajustes['puerto'] -gt 65534) {
    throw "El puerto de $Ruta no es válido: «$($ajustes['puerto'])»."
  }
  # The identifier names a folder that the check may delete at the end, and the setup a file
  # beside the script: nothing else.
  if ($ajustes['identificador'] -cnotmatch '^[A-Za-z_][A-Za-z0-9_-]*(\.[A-Za-z_][A-Za-z0-9_-]*)+$') {
    throw "El identificador de $Ruta no es válido: «$($ajustes['identificador'])»."
  }
  if ($ajustes['instalador'] -notmatch '^[A-Za-z0-9][A-Za-z0-9._-]*\.exe$') {
    throw "El instalador de $Ruta no es un nombre de archivo: «$($ajustes['instalador'])»."
  }
  $ajustes['puerto'] = [int] $ajustes['puerto']
  return $ajustes
}

function Format-Plantilla([string] $Texto, [hashtable] $Valores) {
  foreach ($nombre in $Valores.Keys) {
    $Texto = $Texto.Replace('{{' + $nombre + '}}', $Valores[$nombre])
  }
  return $Texto
}

# What the loopback server answers, by site ("app": 127.0.0.1:<port>, "otro": 127.0.0.2:<port+1>)
# and path: the demo's page and its iframe, filled in as demo/server.py fills them.
function Get-Respuestas([string] $Carpeta, [int] $Puerto) {
  $utf8 = New-Object System.Text.UTF8Encoding($false)
  $otro = "http://127.0.0.2:$($Puerto + 1)"
  $pagina = Format-Plantilla ([System.IO.File]::ReadAllText((Join-Path $Carpeta 'page.html'), $utf8)) @{
    OUTSIDE = $Fuera
    FRAME = "$otro/marco"
  }
  $marco = Format-Plantilla ([System.IO.File]::ReadAllText((Join-Path $Carpeta 'frame.html'), $utf8)) @{
    ORIGIN = [System.Net.WebUtility]::HtmlEncode($otro)
    OUTSIDE = $Fuera
  }
  $html = 'text/html; charset=utf-8'
  return @{
    'app /' = @{ Estado = 200; Tipo = $html; Cuerpo = $utf8.GetBytes($pagina); Destino = '' }
    'app /redirigir' = @{ Estado = 302; Tipo = $html; Cuerpo = [byte[]] @(); Destino = $Fuera }
    'otro /marco' = @{ Estado = 200; Tipo = $html; Cuerpo = $utf8.GetBytes($marco); Destino = '' }
  }
}

# --- the loopback server ------------------------------------------------------------------

# Serves the answers on 127.0.0.1:<port> and 127.0.0.2:<port+1> from a runspace of its own while
# the tester answers in this window, and counts the requests it gets by site and path. Nothing
# listens beyond the loopback, so neither the firewall nor an administrator is asked.
# Like the demo service, a site that gets /caida resets every connection for 5 s, /caida's own
# included; Set-Caida does the same to both sites until told otherwise. Until when each site is
# down is kept in Stopwatch ticks (a clock the system's time changes do not move) in a
# synchronized table, the only thing this window and the server's runspace both write.
function Start-Servidor([hashtable] $Respuestas, [int] $Puerto) {
  $caida = [hashtable]::Synchronized(@{ app = [long] 0; otro = [long] 0 })
  $estado = [hashtable]::Synchronized(@{ Parar = $false; Cuentas = [hashtable]::Synchronized(@{}); Error = ''; Caida = $caida })
  $escuchas = @()
  try {
    foreach ($par in @(@('app', '127.0.0.1', $Puerto), @('otro', '127.0.0.2', ($Puerto + 1)))) {
      $escucha = New-Object System.Net.Sockets.TcpListener([System.Net.IPAddress]::Parse($par[1]), $par[2])
      $escucha.Start()
      $escuchas += [pscustomobject] @{ Sitio = $par[0]; Escucha = $escucha }
    }
  } catch {
    foreach ($e in $escuchas) { $e.Escucha.Stop() }
    throw "No se puede servir la página de prueba en el puerto $Puerto o $($Puerto + 1): otro programa lo ocupa. Ciérrelo y vuelva a empezar."
  }
  $bucle = {
    param($escuchas, $respuestas, $estado)
    $ascii = [System.Text.Encoding]::ASCII
    $frases = @{ 200 = 'OK'; 302 = 'Found'; 404 = 'Not Found' }
    while (-not $estado.Parar) {
      $atendida = $false
      foreach ($e in $escuchas) {
        if (-not $e.Escucha.Pending()) { continue }
        $atendida = $true
        $cliente = $e.Escucha.AcceptTcpClient()
        try {
          $flujo = $cliente.GetStream()
          # The runtime also opens connections ahead of need that may send nothing for a while:
          # one of them holds the others up for this long at most.
          $flujo.ReadTimeout = 1500
          $leido = New-Object System.IO.MemoryStream
          $trozo = New-Object byte[] 4096
          while ($leido.Length -lt 65536) {
            $n = $flujo.Read($trozo, 0, $trozo.Length)
            if ($n -le 0) { break }
            $leido.Write($trozo, 0, $n)
            if ($ascii.GetString($leido.ToArray()).Contains("`r`n`r`n")) { break }
          }
          $primera = ($ascii.GetString($leido.ToArray()) -split "`r`n")[0]
          $ruta = '/'
          if ($primera -match '^[A-Z]+ ([^ ?#]*)') { $ruta = $Matches[1] }
          $clave = "$($e.Sitio) $ruta"
          $ahora = [System.Diagnostics.Stopwatch]::GetTimestamp()
          if ($ruta -eq '/caida') {
            $estado.Caida[$e.Sitio] = $ahora + 5 * [System.Diagnostics.Stopwatch]::Frequency
            $estado.Cuentas[$clave] = 1 + [int] $estado.Cuentas[$clave]
          }
          if ($ahora -lt [long] $estado.Caida[$e.Sitio]) {
            if ($ruta -ne '/caida') { $estado.Cuentas["$($e.Sitio) (cortadas)"] = 1 + [int] $estado.Cuentas["$($e.Sitio) (cortadas)"] }
            # Closed at once with a zero linger, a reset, as when a service goes away; closing the
            # client would first end the connection politely.
            $cliente.Client.Close(0)
            continue
          }
          $r = $respuestas[$clave]
          # Only the paths it serves are counted by name: the report carries no text a page chose.
          $cuenta = $(if ($null -eq $r) { "$($e.Sitio) (otras)" } else { $clave })
          $estado.Cuentas[$cuenta] = 1 + [int] $estado.Cuentas[$cuenta]
          if ($null -eq $r) {
            $r = @{ Estado = 404; Tipo = 'text/plain; charset=utf-8'; Cuerpo = $ascii.GetBytes('no encontrado'); Destino = '' }
          }
          $cabecera = "HTTP/1.1 $($r.Estado) $($frases[[int] $r.Estado])`r`nContent-Type: $($r.Tipo)`r`nContent-Length: $($r.Cuerpo.Length)`r`n" +
            "Cache-Control: no-store`r`nConnection: close`r`n"
          if ($r.Destino) { $cabecera += "Location: $($r.Destino)`r`n" }
          $bytes = $ascii.GetBytes($cabecera + "`r`n")
          $flujo.Write($bytes, 0, $bytes.Length)
          if ($r.Cuerpo.Length -gt 0) { $flujo.Write($r.Cuerpo, 0, $r.Cuerpo.Length) }
          $flujo.Flush()
        } catch {
          $estado.Error = $_.Exception.Message
        } finally {
          $cliente.Close()
        }
      }
      if (-not $atendida) { Start-Sleep -Milliseconds 20 }
    }
    foreach ($e in $escuchas) { $e.Escucha.Stop() }
  }
  $ps = [System.Management.Automation.PowerShell]::Create()
  [void] $ps.AddScript($bucle.ToString()).AddArgument($escuchas).AddArgument($Respuestas).AddArgument($estado)
  $asincrono = $ps.BeginInvoke()
  return @{ Estado = $estado; PowerShell = $ps; Asincrono = $asincrono }
}

# Down: every connection to either site is reset from now on; not down: both serve again.
function Set-Caida($Servidor, [bool] $Caido) {
  $hasta = $(if ($Caido) { [long]::MaxValue } else { [long] 0 })
  foreach ($sitio in 'app', 'otro') { $Servidor.Estado.Caida[$sitio] = $hasta }
}

function Stop-Servidor($Servidor) {
  if ($null -eq $Servidor) { return }
  $Servidor.Estado.Parar = $true
  [void] $Servidor.Asincrono.AsyncWaitHandle.WaitOne(5000)
  $Servidor.PowerShell.Dispose()
}

function Get-Visitas($Contexto, [string] $Clave) {
  if ($null -eq $Contexto.Servidor) { return 0 }
  return [int] $Contexto.Servidor.Estado.Cuentas[$Clave]
}

# --- the machine --------------------------------------------------------------------------

function Get-Entorno {
  $claveNT = 'HKLM:\SOFTWARE\Microsoft\Windows NT\CurrentVersion'
  $nt = Get-ItemProperty -Path $claveNT -ErrorAction SilentlyContinue
  $compilacion = 'desconocida'
  if ($null -ne $nt -and ($nt.PSObject.Properties.Name -contains 'CurrentBuild')) {
    $compilacion = [string] $nt.CurrentBuild
    if ($nt.PSObject.Properties.Name -contains 'UBR') { $compilacion += ".$($nt.UBR)" }
  }
  $cliente = 'Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
  $webview2 = ''
  foreach ($clave in "HKLM:\SOFTWARE\WOW6432Node\$cliente", "HKLM:\SOFTWARE\$cliente", "HKCU:\Software\$cliente") {
    $valor = Get-ItemProperty -Path $clave -Name 'pv' -ErrorAction SilentlyContinue
    if ($null -ne $valor -and $valor.pv -and $valor.pv -ne '0.0.0.0') { $webview2 = [string] $valor.pv; break }
  }
  if (-not $webview2) { $webview2 = 'no instalado' }
  $monitores = 0
  try {
    Add-Type -AssemblyName System.Windows.Forms
    $monitores = [System.Windows.Forms.Screen]::AllScreens.Length
  } catch {
    $monitores = 0
  }
  return @{
    Windows = $compilacion
    WebView2 = $webview2
    PowerShell = $PSVersionTable.PSVersion.ToString()
    Monitores = $monitores
  }
}

# The texts that would tell who ran the check or on which computer, replaced wherever they
# appear in the report: names of the user, the computer and the domain, the user's folders,
# and the host descriptor's identifiers that a log may hold.
function Remove-DatosPersonales([string] $Texto, [hashtable] $Personales) {
  if (-not $Texto) { return $Texto }
  $nombres = @('Perfil', 'DatosLocales', 'DatosRoaming', 'Temporal', 'Carpeta', 'Usuario', 'Equipo', 'Dominio' |
      Where-Object { $Personales.ContainsKey($_) -and ([string] $Personales[$_]).Trim('\').Length -ge 2 } |
      Sort-Object -Property @{ Expression = { ([string] $Personales[$_]).Length }; Descending = $true })
  # Longest first, so that a folder goes whole before the user name inside it; whole words
  # only, so that a short name does not eat into other words.
  foreach ($nombre in $nombres) {
    $valor = ([string] $Personales[$nombre]).TrimEnd('\')
    $Texto = [regex]::Replace($Texto, '(?<![\w])' + [regex]::Escape($valor) + '(?![\w])', "<$($nombre.ToLowerInvariant())>",
      [System.Text.RegularExpressions.RegexOptions]::IgnoreCase)
  }
  $Texto = [regex]::Replace($Texto,
    '("(?:deviceFingerprint|machineGuidHash|installId|deviceName|windowsUser)"\s*:\s*)"(?:[^"\\]|\\.)*"', '$1"<quitado>"')
  # Hashes and identifiers: SHA-256 in hex, GUIDs.
  $Texto = [regex]::Replace($Texto, '\b[0-9A-Fa-f]{32,}\b', '<huella>')
  $Texto = [regex]::Replace($Texto, '\{?\b[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\b\}?', '<guid>')
  return $Texto
}

function Get-DatosPersonales([string] $Carpeta) {
  return @{
    Perfil = $env:USERPROFILE
    DatosLocales = $env:LOCALAPPDATA
    DatosRoaming = $env:APPDATA
    Temporal = $env:TEMP
    Carpeta = $Carpeta
    Usuario = $env:USERNAME
    Equipo = $env:COMPUTERNAME
    Dominio = $env:USERDOMAIN
  }
}

# The program's own diagnostic log, if this build writes one: the text files at the top of its
# data folder (the web view's profile below it is not the program's).
function Get-RegistroDelPrograma([string] $CarpetaDeDatos) {
  $registros = @()
  if ($CarpetaDeDatos -and (Test-Path -LiteralPath $CarpetaDeDatos -PathType Container)) {
    foreach ($f in @(Get-ChildItem -LiteralPath $CarpetaDeDatos -File -ErrorAction SilentlyContinue |
        Where-Object { $_.Extension -eq '.log' -or $_.Extension -eq '.txt' } | Sort-Object Name)) {
      $lineas = @(Get-Content -LiteralPath $f.FullName -Encoding UTF8 -ErrorAction SilentlyContinue)
      # The end of a long log is what tells.
      if ($lineas.Length -gt 2000) { $lineas = $lineas[($lineas.Length - 2000)..($lineas.Length - 1)] }
      $registros += , @{ Nombre = $f.Name; Texto = ($lineas -join "`r`n") }
    }
  }
  return $registros
}

# --- what the checks do to the program and the system -------------------------------------

# The copy this check installed, whichever way it was started (a click on a notification starts
# it too). Matched by the end of its path: the temporary folder above may be given in its short
# 8.3 form on one side and in full on the other.
function Find-Programa($Contexto) {
  $final = '\' + (Split-Path -Leaf $Contexto.Destino) + '\quillane.exe'
  return @(Get-Process -Name 'quillane' -ErrorAction SilentlyContinue | Where-Object {
      try { ([string] $_.Path).EndsWith($final, [System.StringComparison]::OrdinalIgnoreCase) } catch { $false } })
}

function Install-Programa($Contexto) {
  Unblock-File -LiteralPath $Contexto.Instalador -ErrorAction SilentlyContinue
  # /D= goes last and without quotes, as the setup wants it.
  $p = Start-Process -FilePath $Contexto.Instalador -ArgumentList @('/S', "/D=$($Contexto.Destino)") -Wait -PassThru
  $hay = Test-Path -LiteralPath $Contexto.Programa
  return @{ Bien = ($p.ExitCode -eq 0 -and $hay); Nota = "estado de salida $($p.ExitCode); quillane.exe instalado: $(if ($hay) { 'sí' } else { 'no' })" }
}

function Open-Programa($Contexto) {
  [System.Environment]::SetEnvironmentVariable($VariableDeRegistro, '1', 'Process')
  $Contexto.Proceso = Start-Process -FilePath $Contexto.Programa -WorkingDirectory $Contexto.Destino -PassThru
}

function Start-Programa($Contexto) {
  [void] (Stop-Programa $Contexto)
  $antes = Get-Visitas $Contexto 'app /'
  Open-Programa $Contexto
  $cargada = Wait-Condicion { (Get-Visitas $Contexto 'app /') -gt $antes } 30
  return @{ Bien = $cargada; Nota = "página pedida: $(if ($cargada) { 'sí' } else { 'no, en 30 s' })" }
}

# The checks that need the window open it again if an earlier one left it closed.
function Confirm-Programa($Contexto) {
  if (@(Find-Programa $Contexto).Length -gt 0) { return @{ Bien = $true; Nota = '' } }
  return Start-Programa $Contexto
}

function Stop-Programa($Contexto) {
  foreach ($p in (Find-Programa $Contexto)) {
    [void] $p.CloseMainWindow()
    if (-not $p.WaitForExit(15000)) { Stop-Process -Id $p.Id -Force -ErrorAction SilentlyContinue }
  }
  return @{ Bien = $true; Nota = '' }
}

function Wait-Condicion([scriptblock] $Condicion, [int] $Segundos) {
  $fin = (Get-Date).AddSeconds($Segundos)
  while ((Get-Date) -lt $fin) {
    if (& $Condicion) { return $true }
    Start-Sleep -Milliseconds 250
  }
  return [bool] (& $Condicion)
}

function Restart-Explorador($Contexto) {
  Stop-Process -Name 'explorer' -Force -ErrorAction SilentlyContinue
  # Windows starts it again by itself; if it does not, the check does.
  $volvio = Wait-Condicion { @(Get-Process -Name 'explorer' -ErrorAction SilentlyContinue).Length -gt 0 } 10
  if (-not $volvio) { Start-Process -FilePath 'explorer.exe' }
  Start-Sleep -Seconds 5
  return @{ Bien = $true; Nota = "el Explorador volvió solo: $(if ($volvio) { 'sí' } else { 'no, se abrió de nuevo' })" }
}

# The runtime's browser process is the program's own child that has no --type= of its own; the
# renderers and helpers are its children.
function Stop-ProcesoDelNavegador($Contexto) {
  $programa = @(Find-Programa $Contexto)
  if ($programa.Length -eq 0) { return @{ Bien = $false; Nota = 'el programa no estaba abierto' } }
  $ids = @($programa | ForEach-Object { $_.Id })
  $navegador = @(Get-CimInstance -ClassName Win32_Process -Filter "Name = 'msedgewebview2.exe'" |
      Where-Object { $ids -contains $_.ParentProcessId -and $_.CommandLine -notmatch '--type=' })
  if ($navegador.Length -eq 0) { return @{ Bien = $false; Nota = 'no se encontró el proceso del navegador del entorno' } }
  $antes = Get-Visitas $Contexto 'app /'
  foreach ($n in $navegador) { Stop-Process -Id $n.ProcessId -Force -ErrorAction SilentlyContinue }
  $volvio = Wait-Condicion { (Get-Visitas $Contexto 'app /') -gt $antes } 30
  $sigue = @(Find-Programa $Contexto).Length -gt 0
  return @{ Bien = ($volvio -and $sigue); Nota = "página pedida de nuevo: $(if ($volvio) { 'sí' } else { 'no, en 30 s' }); programa abierto: $(if ($sigue) { 'sí' } else { 'no' })" }
}

# The program's address is on the loopback, so no network cannot be made without taking the
# tester's machine off the network: a start with the test page down (every connection reset)
# is what the program meets at a start without network, and the same page of its own answers
# both. The page is served again whatever happens here.
function Start-SinServicio($Contexto) {
  [void] (Stop-Programa $Contexto)
  $cortadas = Get-Visitas $Contexto 'app (cortadas)'
  try {
    Set-Caida $Contexto.Servidor $true
    Open-Programa $Contexto
    $intento = Wait-Condicion { (Get-Visitas $Contexto 'app (cortadas)') -gt $cortadas } 30
    [void] (Read-Linea 'Cuando vea en Quillane «No se puede conectar con Quillane», pulse Intro')
  } finally {
    Set-Caida $Contexto.Servidor $false
  }
  $cargas = Get-Visitas $Contexto 'app /'
  $desde = Get-Date
  # The program's pauses between tries grow to a minute.
  Write-Pantalla '  La página de prueba se sirve otra vez. Espere sin pulsar nada (hasta 75 s)...'
  $volvio = Wait-Condicion { (Get-Visitas $Contexto 'app /') -gt $cargas } 75
  $segundos = [int] ((Get-Date) - $desde).TotalSeconds
  return @{ Bien = ($intento -and $volvio)
    Nota = "intentos cortados al abrir: $(if ($intento) { 'sí' } else { 'ninguno en 30 s' }); la página volvió sola: $(if ($volvio) { "sí, en $segundos s" } else { 'no, en 75 s' })" }
}

function Wait-Cierre($Contexto) {
  $procesos = @(Find-Programa $Contexto)
  if ($procesos.Length -eq 0) { return @{ Bien = $false; Nota = 'el programa no se pudo abrir' } }
  # The exit status of a process that this script did not start (a click on a notification
  # starts one) is there only for a handle taken before it ends.
  [void] $procesos[0].Handle
  $cerrado = $procesos[0].WaitForExit(60000)
  if (-not $cerrado) { return @{ Bien = $false; Nota = 'sigue abierto tras 60 s' } }
  return @{ Bien = ($procesos[0].ExitCode -eq 0); Nota = "estado de salida $($procesos[0].ExitCode)" }
}

function Start-SinCargador($Contexto) {
  [void] (Stop-Programa $Contexto)
  $cargador = Join-Path $Contexto.Destino 'WebView2Loader.dll'
  Rename-Item -LiteralPath $cargador -NewName 'WebView2Loader.dll.apartado'
  $Contexto.Proceso = Start-Process -FilePath $Contexto.Programa -WorkingDirectory $Contexto.Destino -PassThru
  return @{ Bien = $true; Nota = '' }
}

function Restore-Cargador($Contexto) {
  foreach ($p in (Find-Programa $Contexto)) { if (-not $p.WaitForExit(60000)) { Stop-Process -Id $p.Id -Force } }
  $apartado = Join-Path $Contexto.Destino 'WebView2Loader.dll.apartado'
  if (Test-Path -LiteralPath $apartado) { Rename-Item -LiteralPath $apartado -NewName 'WebView2Loader.dll' }
  return @{ Bien = $true; Nota = '' }
}

function Uninstall-Programa($Contexto) {
  [void] (Stop-Programa $Contexto)
  $desinstalador = Join-Path $Contexto.Destino 'desinstalar.exe'
  if (-not (Test-Path -LiteralPath $desinstalador)) { return @{ Bien = $false; Nota = 'no está desinstalar.exe' } }
  # _?= makes the uninstaller run where it is and wait; it goes last and without quotes.
  $p = Start-Process -FilePath $desinstalador -ArgumentList @('/S', "_?=$($Contexto.Destino)") -Wait -PassThru
  $acceso = Join-Path ([System.Environment]::GetFolderPath('Programs')) 'Montavel Quillane.lnk'
  $quedaAcceso = Test-Path -LiteralPath $acceso
  $quedaPrograma = Test-Path -LiteralPath $Contexto.Programa
  Remove-Item -LiteralPath $Contexto.Destino -Recurse -Force -ErrorAction SilentlyContinue
  return @{ Bien = ($p.ExitCode -eq 0 -and -not $quedaAcceso -and -not $quedaPrograma)
    Nota = "estado de salida $($p.ExitCode); quedan el acceso directo: $(if ($quedaAcceso) { 'sí' } else { 'no' }), quillane.exe: $(if ($quedaPrograma) { 'sí' } else { 'no' })" }
}

function Test-VariosMonitores($Contexto) {
  if ($Contexto.Entorno.Monitores -ge 2) { return $true }
  return 'un solo monitor'
}

# --- the checks ---------------------------------------------------------------------------

# One check: what to do (Pasos) and what the tester should see (Esperado). Antes runs first
# (a command of this script, given the context) and Despues last; an Automatica check is judged
# by what Antes returns, without asking. ConPrograma: the window is opened first if it is not.
# Disponible is $true, or why the check cannot run in this build; Aplica, when set, names a
# command that answers $true, or why the check cannot run on this machine.
function New-Comprobacion([string] $Id, [string] $Titulo, [string[]] $Pasos, [string] $Esperado,
                          [string] $Antes = '', [string] $Despues = '', [switch] $Automatica,
                          $Disponible = $true, [string] $Aplica = '', [switch] $ConPrograma) {
  return [pscustomobject] @{
    Id = $Id; Titulo = $Titulo; Pasos = $Pasos; Esperado = $Esperado; Antes = $Antes; Despues = $Despues
    Automatica = [bool] $Automatica; Disponible = $Disponible; Aplica = $Aplica; ConPrograma = [bool] $ConPrograma
  }
}

function Get-Comprobaciones {
  return @(
    (New-Comprobacion 'instalacion' 'Instalación silenciosa en una carpeta temporal' @(
        'El script instala el programa de comprobación sin preguntas.') `
      'El instalador termina con estado 0 y deja quillane.exe en la carpeta.' -Antes 'Install-Programa' -Automatica),
    (New-Comprobacion 'foco-al-abrir' 'El teclado en la página al abrirse la ventana' @(
        'El script abre la ventana «Montavel Quillane» con la página de demostración.',
        'En cuanto aparezca, sin hacer clic en ella, escriba la letra a. Después vuelva aquí.') `
      'La ventana está delante y la página dice «Última tecla que recibió la página: a».' -Antes 'Start-Programa'),
    (New-Comprobacion 'foco-alt-tab' 'El teclado en la página tras Alt+Tab' @(
        'Con Alt+Tab pase a esta ventana y vuelva con Alt+Tab a «Montavel Quillane».',
        'Sin hacer clic, escriba la letra b.') `
      'La página dice «Última tecla que recibió la página: b».' -ConPrograma),
    (New-Comprobacion 'notificacion' 'Una notificación como aviso de Windows' @(
        'En la página, pulse «Una notificación».') `
      'Aparece un aviso de Windows con el título «Hola» y el texto «Nuevo mensaje de la demostración», bajo el nombre «Montavel Quillane» y su icono (no «PowerShell» ni «quillane.exe»).' `
      -ConPrograma),
    (New-Comprobacion 'clic-en-notificacion' 'Un clic en la notificación trae la ventana' @(
        'Pulse «Una notificación» y, antes de que aparezca el aviso, ponga esta ventana delante (o minimice Quillane).',
        'Haga clic en el aviso.') `
      'La ventana de Quillane vuelve a primer plano, con la página como estaba.' -ConPrograma),
    (New-Comprobacion 'visibilidad' 'La página sabe que la ventana está minimizada' @(
        'Minimice la ventana de Quillane, espere unos segundos y restáurela desde la barra de tareas.') `
      'La página dice «Visibilidad de la página: ... visible → hidden → visible» al final.' -ConPrograma),
    (New-Comprobacion 'enlace-externo' 'Un enlace a otro sitio abre el navegador' @(
        'Pulse «Enlace externo (misma pestaña)».') `
      'El navegador predeterminado abre example.com/quillane-demo; Quillane sigue en su página y no pregunta «¿Quiere salir de este sitio?» ni nada parecido.' `
      -ConPrograma),
    (New-Comprobacion 'mailto-en-marco' 'Un enlace mailto: de un iframe no abre nada' @(
        'En el recuadro del apartado «Iframe de otro origen», pulse «Enlace mailto: desde el iframe».') `
      'No se abre ningún programa de correo ni ninguna pregunta para abrirlo; la página sigue igual.' -ConPrograma),
    (New-Comprobacion 'window-open' 'window.open() y después location' @(
        'Pulse «window.open() y después location».') `
      'El navegador predeterminado abre example.com/quillane-demo una sola vez; no aparece ninguna otra ventana de Quillane y la página sigue igual.' `
      -ConPrograma),
    (New-Comprobacion 'descarga' 'Una descarga deja la página como estaba' @(
        'Escriba una palabra en el campo de ortografía de la página y, en el apartado «Descargas», pulse «Un PDF (adjunto)».',
        'Mire la ventana de Quillane sin pulsar nada durante unos 5 s.') `
      'Se descarga informe.pdf (lo dice el aviso de descargas de la ventana) y la página de demostración sigue igual, con la palabra escrita; en ningún momento aparece «No se puede conectar con Quillane» ni la página se carga de nuevo.' `
      -ConPrograma),
    (New-Comprobacion 'ppp' 'Cambio de escala al pasar a otro monitor' @(
        'Arrastre la ventana de Quillane a un monitor con otra escala (Configuración > Pantalla > Escala) y de vuelta.') `
      'En cada monitor el texto se ve nítido y del tamaño de las demás ventanas; la ventana no salta de tamaño ni queda cortada.' `
      -Aplica 'Test-VariosMonitores' -ConPrograma),
    (New-Comprobacion 'area-de-notificacion' 'Las notificaciones tras reiniciar el Explorador' @(
        'El script reinicia ahora el Explorador de Windows: la barra de tareas desaparece un momento y vuelve.',
        'Cuando vuelva, pulse «Una notificación» en Quillane.') `
      'Quillane sigue abierto y aparece el aviso «Hola» como antes (si Quillane tenía un icono en el área de notificación, está otra vez).' `
      -Antes 'Restart-Explorador' -ConPrograma),
    (New-Comprobacion 'proceso-del-navegador' 'La ventana se recupera si el entorno WebView2 se cierra' @(
        'El script cierra ahora a la fuerza el proceso del navegador del entorno WebView2 de Quillane y espera a que la página vuelva.') `
      'La ventana de Quillane sigue abierta y muestra otra vez la página de demostración (o un mensaje en español si no pudo).' `
      -Antes 'Stop-ProcesoDelNavegador' -ConPrograma),
    (New-Comprobacion 'clic-tras-cerrar' 'Un clic en una notificación abre Quillane cerrado' @(
        'Pulse «Una notificación» y, cuando aparezca el aviso, cierre la ventana de Quillane con la X.',
        'Abra el centro de notificaciones (Windows+N en Windows 11, Windows+A en Windows 10) y haga clic en el aviso «Hola».') `
      'Quillane se abre de nuevo con la página de demostración.' -ConPrograma),
    (New-Comprobacion 'cierre' 'La ventana se cierra del todo' @(
        'Cierre la ventana de Quillane con la X (si no está abierta, el script la abre antes). El script espera hasta 60 s.') `
      'Quillane termina con estado 0.' -Antes 'Wait-Cierre' -Automatica -ConPrograma),
    (New-Comprobacion 'sin-cargador' 'Un arranque sin WebView2Loader.dll' @(
        'El script aparta WebView2Loader.dll y abre Quillane.',
        'Lea el mensaje que aparece y ciérrelo con Aceptar.') `
      'Un cuadro de mensaje en español dice que falta WebView2Loader.dll junto a quillane.exe y que se vuelva a instalar Quillane; no se abre ninguna ventana.' `
      -Antes 'Start-SinCargador' -Despues 'Restore-Cargador'),
    (New-Comprobacion 'insignia' 'La insignia de mensajes sin leer en la barra de tareas' @(
        'En Windows 10, si la barra de tareas usa botones pequeños, desactívelos antes (Configuración > Personalización > Barra de tareas): con ellos Windows no muestra insignias.',
        'En la página, pulse «Insignia: sumar uno» dos veces y mire el botón de Quillane en la barra de tareas.',
        'Pulse «Insignia: 150 (se ve 99+)» y mírelo; después pulse «Insignia sin número» y mírelo.',
        'Pulse «Quitar la insignia» y mírelo.') `
      'Sobre el icono de Quillane en la barra de tareas aparece un círculo rojo con el número en blanco: 1 y después 2; con 150, «99+»; sin número, el círculo rojo solo; al quitarla, nada. La página dice cada vez lo que se pidió (por ejemplo «Insignia: 2»), nunca el nombre de un error.' `
      -ConPrograma),
    (New-Comprobacion 'sin-red' 'Un arranque sin red' @(
        'El script deja de servir la página de prueba (corta cada conexión, como un servicio caído) y abre Quillane. La dirección del programa de comprobación está en este mismo equipo (127.0.0.1), así que desconectar la red no la alcanza: abrir con el servicio caído es lo que el programa encuentra al abrirse sin red, y responde con la misma página.',
        'Mire la ventana de Quillane sin tocar el botón «Reintentar» y pulse Intro aquí cuando vea su página.',
        'El script vuelve a servir la página de prueba y espera a que la ventana la cargue sola.') `
      'Quillane muestra su propia página en español, «No se puede conectar con Quillane», con un botón «Reintentar» (no una página de error del navegador ni una ventana en blanco); al volver a servirse la página, la ventana vuelve sola a la página de demostración, sin pulsar nada.' `
      -Antes 'Start-SinServicio'),
    (New-Comprobacion 'servicio-caido' 'El servicio se cae con la ventana abierta' @(
        'En la página, pulse «Servicio caído durante 5 s»: la página de prueba corta cada conexión durante 5 s.',
        'Mire la ventana sin pulsar nada durante unos 15 s.') `
      'Quillane muestra su página «No se puede conectar con Quillane» con el botón «Reintentar» y, sin pulsar nada, vuelve a la página de demostración en unos 10 s.' `
      -ConPrograma),
    (New-Comprobacion 'desinstalacion' 'Desinstalación silenciosa' @(
        'El script desinstala el programa de comprobación sin preguntas.') `
      'El desinstalador termina con estado 0 y no deja quillane.exe ni el acceso directo.' -Antes 'Uninstall-Programa' -Automatica)
  )
}

# --- talking to the tester ----------------------------------------------------------------

function Write-Pantalla([string] $Texto = '', [string] $Color = '') {
  if ($Color) { Write-Host $Texto -ForegroundColor $Color } else { Write-Host $Texto }
}

function Read-Linea([string] $Pregunta) { return Read-Host $Pregunta }

function Read-Respuesta {
  while ($true) {
    $r = [string] (Read-Linea '¿Lo ve así? s = sí, n = no, o = omitir')
    switch ($r.Trim().ToLowerInvariant()) {
      's' { return $Veredictos.Bien }
      'si' { return $Veredictos.Bien }
      'sí' { return $Veredictos.Bien }
      'n' { return $Veredictos.Mal }
      'no' { return $Veredictos.Mal }
      'o' { return $Veredictos.Omitida }
    }
    Write-Pantalla 'Responda s, n u o.' 'Yellow'
  }
}

function Invoke-Accion([string] $Nombre, $Contexto) {
  try {
    $r = & $Nombre $Contexto
    if ($r -is [hashtable]) { return $r }
    return @{ Bien = [bool] $r; Nota = '' }
  } catch {
    return @{ Bien = $false; Nota = "error: $($_.Exception.Message)" }
  }
}

function Invoke-Comprobacion($Comprobacion, $Contexto, [int] $Numero, [int] $Total) {
  $c = $Comprobacion
  $resultado = [pscustomobject] @{ Id = $c.Id; Titulo = $c.Titulo; Resultado = ''; Nota = '' }
  if ($c.Disponible -ne $true) {
    $resultado.Resultado = $Veredictos.NoDisponible
    $resultado.Nota = [string] $c.Disponible
  } elseif ($c.Aplica) {
    $aplica = & $c.Aplica $Contexto
    if ($aplica -ne $true) {
      $resultado.Resultado = $Veredictos.NoAplica
      $resultado.Nota = [string] $aplica
    }
  }
  if ($resultado.Resultado) {
    Write-Pantalla
    Write-Pantalla "[$Numero/$Total] $($c.Titulo): $($resultado.Resultado) ($($resultado.Nota))" 'DarkGray'
    return $resultado
  }
  Write-Pantalla
  Write-Pantalla "[$Numero/$Total] $($c.Titulo)" 'Cyan'
  foreach ($paso in $c.Pasos) { Write-Pantalla "  - $paso" }
  if (-not $c.Automatica) { Write-Pantalla "  Debe ver: $($c.Esperado)" 'Green' }
  $notas = @()
  if ($c.ConPrograma) {
    $abierto = Invoke-Accion 'Confirm-Programa' $Contexto
    if ($abierto.Nota) { $notas += $abierto.Nota }
  }
  $accion = $null
  if ($c.Antes) {
    $accion = Invoke-Accion $c.Antes $Contexto
    if ($accion.Nota) { $notas += $accion.Nota }
  }
  if ($c.Automatica) {
    $resultado.Resultado = $(if ($accion -and $accion.Bien) { $Veredictos.Bien } else { $Veredictos.Mal })
    Write-Pantalla "  $($resultado.Resultado): $($notas -join '; ')"
  } else {
    $resultado.Resultado = Read-Respuesta
  }
  if ($c.Despues) {
    $despues = Invoke-Accion $c.Despues $Contexto
    if (-not $despues.Bien -and $despues.Nota) { $notas += $despues.Nota }
  }
  $resultado.Nota = $notas -join '; '
  return $resultado
}

# --- the report ---------------------------------------------------------------------------

function Format-Informe($Resultados, [hashtable] $Entorno, [string] $Version, $Registro, [hashtable] $Visitas,
                       [hashtable] $Personales) {
  $l = New-Object System.Collections.Generic.List[string]
  $l.Add('Comprobación de Montavel Quillane en Windows')
  $l.Add("Formato del informe: $FormatoInforme")
  $l.Add("Versión del programa: $Version")
  $l.Add("Compilación de Windows: $($Entorno.Windows)")
  $l.Add("Entorno WebView2: $($Entorno.WebView2)")
  $l.Add("PowerShell: $($Entorno.PowerShell)")
  $l.Add("Monitores: $($Entorno.Monitores)")
  $l.Add('')
  $l.Add('Resultados:')
  $cuentas = [ordered] @{}
  foreach ($r in $Resultados) {
    $linea = "  {0,-30} {1} ({2})" -f $r.Resultado, $r.Id, $r.Titulo
    if ($r.Nota) { $linea += " - $($r.Nota)" }
    $l.Add($linea)
    $cuentas[$r.Resultado] = 1 + [int] $cuentas[$r.Resultado]
  }
  $l.Add('Resumen: ' + ((@($cuentas.Keys) | ForEach-Object { "$($cuentas[$_]) $_" }) -join ', '))
  $l.Add('')
  $l.Add('Peticiones a la página de prueba: ' + ((@($Visitas.Keys) | Sort-Object | ForEach-Object { "$_ x$($Visitas[$_])" }) -join ', '))
  $l.Add('')
  if (@($Registro).Length -eq 0) {
    $l.Add("Registro del programa ($VariableDeRegistro=1): no log")
  } else {
    foreach ($r in $Registro) {
      $l.Add("Registro del programa ($VariableDeRegistro=1), $($r.Nombre):")
      $l.Add($r.Texto)
      $l.Add("(fin de $($r.Nombre))")
    }
  }
  return Remove-DatosPersonales (($l.ToArray()) -join "`r`n") $Personales
}

function Write-Informe([string] $Ruta, [string] $Texto) {
  [System.IO.File]::WriteAllText($Ruta, $Texto + "`r`n", (New-Object System.Text.UTF8Encoding($true)))
}

# --- the whole check ----------------------------------------------------------------------

function Invoke-ComprobacionDeCampo([string] $Carpeta) {
  if ($env:OS -ne 'Windows_NT') { throw 'Esta comprobación se hace en Windows.' }
  $ajustes = Read-Ajustes (Join-Path $Carpeta 'ajustes.txt')
  $instalador = Join-Path $Carpeta $ajustes['instalador']
  if (-not (Test-Path -LiteralPath $instalador)) { throw "Falta el instalador $($ajustes['instalador']) junto al script." }
  $clave = "HKCU:\Software\Microsoft\Windows\CurrentVersion\Uninstall\$($ajustes['identificador'])"
  if (Test-Path -LiteralPath $clave) {
    throw 'Montavel Quillane ya está instalado para este usuario. Desinstálelo antes o haga la comprobación con otra cuenta de Windows: la comprobación instala y desinstala su propia copia.'
  }
  $datos = Join-Path $env:LOCALAPPDATA $ajustes['identificador']
  $habiaDatos = Test-Path -LiteralPath $datos
  $destino = Join-Path ([System.IO.Path]::GetTempPath()) ('quillane-comprobacion-' + [guid]::NewGuid().ToString('N').Substring(0, 8))
  $contexto = @{
    Instalador = $instalador
    Destino = $destino
    Programa = Join-Path $destino 'quillane.exe'
    Entorno = Get-Entorno
    Servidor = $null
    Proceso = $null
  }
  $respuestas = Get-Respuestas $Carpeta $ajustes['puerto']
  $contexto.Servidor = Start-Servidor $respuestas $ajustes['puerto']
  $resultados = @()
  try {
    Write-Pantalla "Comprobación de Montavel Quillane $($ajustes['version']) en Windows $($contexto.Entorno.Windows)" 'Cyan'
    Write-Pantalla 'Tenga a la vista esta ventana y la de Quillane. Tras cada paso vuelva aquí y responda.'
    Write-Pantalla 'Durante la comprobación se reinicia una vez el Explorador de Windows, se abre el navegador en example.com y la página de prueba deja de servirse un rato.'
    [void] (Read-Linea 'Pulse Intro para empezar')
    $lista = Get-Comprobaciones
    $n = 0
    foreach ($c in $lista) {
      $n++
      $resultados += Invoke-Comprobacion $c $contexto $n $lista.Length
    }
  } finally {
    $visitas = @{}
    foreach ($k in @($contexto.Servidor.Estado.Cuentas.Keys)) { $visitas[$k] = $contexto.Servidor.Estado.Cuentas[$k] }
    Stop-Servidor $contexto.Servidor
    if (Test-Path -LiteralPath $contexto.Destino) { [void] (Invoke-Accion 'Uninstall-Programa' $contexto) }
    $registro = @(Get-RegistroDelPrograma $datos)
    if (-not $habiaDatos) { Remove-Item -LiteralPath $datos -Recurse -Force -ErrorAction SilentlyContinue }
    $texto = Format-Informe $resultados $contexto.Entorno $ajustes['version'] $registro $visitas (Get-DatosPersonales $Carpeta)
    $ruta = Join-Path $Carpeta $InformeNombre
    Write-Informe $ruta $texto
    Write-Pantalla
    Write-Pantalla "Informe escrito en $ruta. Envíelo tal cual a quien le pidió la comprobación." 'Cyan'
  }
  return @($resultados | Where-Object { $_.Resultado -eq $Veredictos.Mal }).Length
}

# Dot-sourced (the tests do), the script only defines its functions.
if ($MyInvocation.InvocationName -ne '.') {
  try {
    $fallos = Invoke-ComprobacionDeCampo $Carpeta
    if ($fallos -gt 0) { exit 1 }
    exit 0
  } catch {
    Write-Host $_.Exception.Message -ForegroundColor Red
    exit 2
  }
}
