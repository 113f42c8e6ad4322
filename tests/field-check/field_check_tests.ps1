# The Windows field check (packaging/windows/field-check/Comprobar-Quillane.ps1) on the build
# machine, without Windows: it parses, it uses nothing that Windows PowerShell 5.1 lacks, its
# check table holds together with the page it serves, and its walk, its loopback server and its
# report run with every call to the program and the system replaced.
#
#     pwsh -NoProfile -File field_check_tests.ps1 <Comprobar-Quillane.ps1> <folder of page.html and frame.html>
param(
  [Parameter(Mandatory = $true)] [string] $Script,
  [Parameter(Mandatory = $true)] [string] $Paginas
)

$ErrorActionPreference = 'Stop'
$script:Pasadas = 0
$script:Fallidas = 0

function Test-Caso([string] $Nombre, [scriptblock] $Cuerpo) {
  try {
    & $Cuerpo
    $script:Pasadas++
    Write-Host "ok    $Nombre"
  } catch {
    $script:Fallidas++
    Write-Host "FAIL  $Nombre"
    Write-Host "      $($_.Exception.Message)"
    Write-Host "      $($_.InvocationInfo.PositionMessage)"
  }
}

function Assert-Cierto($Valor, [string] $Que) { if (-not $Valor) { throw "expected: $Que" } }
function Assert-Igual($Esperado, $Obtenido, [string] $Que) {
  if ($Esperado -cne $Obtenido) { throw "${Que}: expected '$Esperado', got '$Obtenido'" }
}

# --- the text as Windows PowerShell 5.1 reads it -------------------------------------------

# Constructs and commands of PowerShell 6 and 7 that 5.1 either cannot parse or does not have.
function Find-SoloPowerShell7([System.Management.Automation.Language.Ast] $Ast) {
  $hallados = New-Object System.Collections.Generic.List[string]
  $nodos = $Ast.FindAll({ $true }, $true)
  foreach ($n in $nodos) {
    $linea = $n.Extent.StartLineNumber
    switch ($n.GetType().Name) {
      'TernaryExpressionAst' { $hallados.Add("line ${linea}: ternary operator") }
      'PipelineChainAst' { $hallados.Add("line ${linea}: && or ||") }
      'BinaryExpressionAst' {
        if ($n.Operator -eq 'QuestionQuestion') { $hallados.Add("line ${linea}: ??") }
      }
      'AssignmentStatementAst' {
        if ($n.Operator -eq 'QuestionQuestionEquals') { $hallados.Add("line ${linea}: ??=") }
      }
      'MemberExpressionAst' {
        if ($n.NullConditional) { $hallados.Add("line ${linea}: ?. or ?[]") }
      }
      'InvokeMemberExpressionAst' {
        if ($n.NullConditional) { $hallados.Add("line ${linea}: ?. or ?[]") }
      }
      'IndexExpressionAst' {
        if ($n.NullConditional) { $hallados.Add("line ${linea}: ?. or ?[]") }
      }
      'VariableExpressionAst' {
        if (@('PSStyle', 'IsWindows', 'IsLinux', 'IsMacOS', 'IsCoreCLR') -contains $n.VariablePath.UserPath) {
          $hallados.Add("line ${linea}: `$$($n.VariablePath.UserPath)")
        }
      }
      'CommandAst' {
        $nombre = $n.GetCommandName()
        if (@('Join-String', 'Get-Error', 'Test-Json', 'Remove-Alias', 'Get-Uptime', 'ConvertFrom-Markdown',
              'Show-Markdown', 'Remove-Service', 'Get-PSSubsystem', 'Test-Connection2') -contains $nombre) {
          $hallados.Add("line ${linea}: $nombre")
        }
        foreach ($e in $n.CommandElements) {
          if ($e -is [System.Management.Automation.Language.CommandParameterAst] -and
              @('Parallel', 'AsHashtable', 'AsByteStream', 'SkipCertificateCheck', 'NoProxy', 'SkipHttpErrorCheck',
                'StatusCodeVariable', 'ResponseHeadersVariable', 'EnumsAsStrings', 'AsArray') -contains $e.ParameterName) {
            $hallados.Add("line ${linea}: -$($e.ParameterName)")
          }
          if ($e -is [System.Management.Automation.Language.StringConstantExpressionAst] -and
              @('utf8NoBOM', 'utf8BOM') -contains $e.Value) {
            $hallados.Add("line ${linea}: encoding $($e.Value)")
          }
        }
      }
      'NamedBlockAst' {
        if ($n.BlockKind -eq 'Clean') { $hallados.Add("line ${linea}: clean block") }
      }
    }
  }
  return , $hallados.ToArray()
}

$tokens = $null
$errores = $null
$ast = [System.Management.Automation.Language.Parser]::ParseFile($Script, [ref] $tokens, [ref] $errores)

Test-Caso 'the script parses without errors' {
  Assert-Igual 0 $errores.Count ("parse errors: " + (($errores | ForEach-Object { "$($_.Extent.StartLineNumber): $($_.Message)" }) -join '; '))
}

Test-Caso 'the script starts with a UTF-8 byte order mark (5.1 reads a file without one as ANSI)' {
  $bytes = [System.IO.File]::ReadAllBytes($Script)
  Assert-Cierto ($bytes.Length -gt 3 -and $bytes[0] -eq 0xEF -and $bytes[1] -eq 0xBB -and $bytes[2] -eq 0xBF) 'a BOM'
}

Test-Caso 'the script uses nothing that only PowerShell 7 has' {
  $hallados = Find-SoloPowerShell7 $ast
  Assert-Igual 0 $hallados.Length ($hallados -join '; ')
}

Test-Caso 'the PowerShell 7 finder finds each construct it looks for' {
  $casos = @(
    @('$a = $b ? 1 : 2', 'ternary'),
    @('Get-Item x && Get-Item y', '&& or ||'),
    @('$a = $b ?? 1', '??'),
    @('$a ??= 1', '??='),
    @('${a}?.b', '?.'),
    @('1..3 | ForEach-Object -Parallel { $_ }', '-Parallel'),
    @('Get-Content x -AsByteStream', '-AsByteStream'),
    @('Set-Content x -Encoding utf8NoBOM', 'utf8NoBOM'),
    @('$x | Join-String', 'Join-String'),
    @('if ($IsWindows) { }', 'IsWindows'),
    @('function f { process { } clean { } }', 'clean block')
  )
  foreach ($caso in $casos) {
    $t = $null; $e = $null
    $trozo = [System.Management.Automation.Language.Parser]::ParseInput($caso[0], [ref] $t, [ref] $e)
    Assert-Igual 0 $e.Count "parse of '$($caso[0])'"
    $hallados = Find-SoloPowerShell7 $trozo
    Assert-Cierto (($hallados -join ' ').Contains($caso[1])) "'$($caso[1])' found in '$($caso[0])' (found: $($hallados -join '; '))"
  }
  Assert-Igual 0 (Find-SoloPowerShell7 ([System.Management.Automation.Language.Parser]::ParseInput(
        'if ($a) { 1 } else { 2 }; $b = @{ x = 1 }; Get-Content x -Encoding UTF8', [ref] $t, [ref] $e))).Length 'a 5.1 script'
}

# --- the script's own functions, with the program and the system replaced -------------------

. $Script -Carpeta $Paginas

$definidas = @($ast.FindAll({ param($n) $n -is [System.Management.Automation.Language.FunctionDefinitionAst] }, $true) |
    ForEach-Object { $_.Name })
$pagina = [System.IO.File]::ReadAllText((Join-Path $Paginas 'page.html'))
$marco = [System.IO.File]::ReadAllText((Join-Path $Paginas 'frame.html'))

Test-Caso 'the check table: every check the field needs, each complete' {
  $tabla = Get-Comprobaciones
  $ids = @($tabla | ForEach-Object { $_.Id })
  Assert-Igual $ids.Length (@($ids | Select-Object -Unique)).Length 'unique ids'
  $esperadas = @('instalacion', 'foco-al-abrir', 'foco-alt-tab', 'notificacion', 'clic-en-notificacion', 'visibilidad',
    'enlace-externo', 'mailto-en-marco', 'window-open', 'descarga', 'ppp', 'area-de-notificacion', 'proceso-del-navegador',
    'clic-tras-cerrar', 'cierre', 'sin-cargador', 'insignia', 'sin-red', 'servicio-caido', 'desinstalacion')
  foreach ($id in $esperadas) { Assert-Cierto ($ids -contains $id) "the check '$id'" }
  Assert-Igual 'instalacion' $ids[0] 'installing comes first'
  Assert-Igual 'desinstalacion' $ids[$ids.Length - 1] 'uninstalling comes last'
  foreach ($c in $tabla) {
    Assert-Cierto ($c.Id -cmatch '^[a-z0-9]+(-[a-z0-9]+)*$') "a plain id: '$($c.Id)'"
    Assert-Cierto $c.Titulo "a title for $($c.Id)"
    if ($c.Disponible -eq $true) {
      Assert-Cierto $c.Esperado "what to see for $($c.Id)"
      if (-not $c.Automatica) { Assert-Cierto (@($c.Pasos).Length -gt 0) "steps for $($c.Id)" }
      if ($c.Automatica) { Assert-Cierto $c.Antes "an action that judges $($c.Id)" }
    } else {
      Assert-Cierto ($c.Disponible -is [string] -and $c.Disponible) "why $($c.Id) cannot run"
    }
    foreach ($accion in @($c.Antes, $c.Despues, $c.Aplica) | Where-Object { $_ }) {
      Assert-Cierto ($definidas -contains $accion) "$($c.Id) names '$accion', a function of the script"
    }
  }
  # Everything the field needs is in this build; 'sin-red' takes the test page down itself.
  foreach ($c in $tabla) { Assert-Igual $true $c.Disponible "$($c.Id) runs in this build" }
  Assert-Igual 'Start-SinServicio' ($tabla | Where-Object { $_.Id -eq 'sin-red' }).Antes 'sin-red starts with the page down'
}

Test-Caso 'every button or link the steps name is on the page or in its iframe' {
  foreach ($c in Get-Comprobaciones) {
    foreach ($paso in $c.Pasos) {
      foreach ($m in [regex]::Matches($paso, 'pulse «([^»]+)»', 'IgnoreCase')) {
        $texto = [System.Net.WebUtility]::HtmlEncode($m.Groups[1].Value).Replace('&#39;', "'")
        Assert-Cierto ($pagina.Contains(">$($m.Groups[1].Value)<") -or $marco.Contains(">$($m.Groups[1].Value)<") -or
          $pagina.Contains(">$texto<")) "'$($m.Groups[1].Value)' ($($c.Id)) on the page"
      }
    }
    foreach ($m in [regex]::Matches($c.Esperado, '«([^»]*: [a-z])»')) {
      Assert-Cierto $pagina.Contains(($m.Groups[1].Value -split ': ')[0]) "the page's text '$($m.Groups[1].Value)' ($($c.Id))"
    }
  }
}

Test-Caso 'settings: read, and refused when a value is missing, the port is not one, or a name is a path' {
  $carpeta = Join-Path ([System.IO.Path]::GetTempPath()) ('ajustes-' + [guid]::NewGuid().ToString('N'))
  New-Item -ItemType Directory -Path $carpeta | Out-Null
  try {
    $ruta = Join-Path $carpeta 'ajustes.txt'
    [System.IO.File]::WriteAllText($ruta, "version=1.0.1`r`nidentificador=com.montavel.quillane`r`npuerto=27840`r`ninstalador=x.exe`r`n")
    $a = Read-Ajustes $ruta
    Assert-Igual 27840 $a['puerto'] 'port'
    Assert-Igual 'com.montavel.quillane' $a['identificador'] 'identifier'
    foreach ($malo in @("version=1`nidentificador=a.b`npuerto=27840`n", "version=1`nidentificador=a.b`npuerto=80`ninstalador=x.exe`n",
                        "version=1`nidentificador=a.b`npuerto=70000`ninstalador=x.exe`n", "version=1`nidentificador=a.b`npuerto=2x`ninstalador=x.exe`n",
                        "version=1`nidentificador=..`npuerto=27840`ninstalador=x.exe`n",
                        "version=1`nidentificador=a.b\..\..`npuerto=27840`ninstalador=x.exe`n",
                        "version=1`nidentificador=quillane`npuerto=27840`ninstalador=x.exe`n",
                        "version=1`nidentificador=a.b`npuerto=27840`ninstalador=..\x.exe`n",
                        "version=1`nidentificador=a.b`npuerto=27840`ninstalador=C:\x.exe`n")) {
      [System.IO.File]::WriteAllText($ruta, $malo)
      $rechazado = $false
      try { [void] (Read-Ajustes $ruta) } catch { $rechazado = $true }
      Assert-Cierto $rechazado "refused: $($malo -replace "`n", ' | ')"
    }
  } finally {
    Remove-Item -LiteralPath $carpeta -Recurse -Force
  }
}

Test-Caso 'the answers: the page and its iframe filled in, a redirect, nothing else' {
  $r = Get-Respuestas $Paginas 27840
  $utf8 = [System.Text.Encoding]::UTF8
  $html = $utf8.GetString($r['app /'].Cuerpo)
  Assert-Cierto (-not $html.Contains('{{')) 'no placeholder left in the page'
  Assert-Cierto $html.Contains('src="http://127.0.0.2:27841/marco"') 'the iframe on the other origin'
  Assert-Cierto $html.Contains("href=`"$Fuera`"") 'the outside link'
  Assert-Cierto $html.Contains('Última tecla') 'UTF-8 kept'
  $f = $utf8.GetString($r['otro /marco'].Cuerpo)
  Assert-Cierto (-not $f.Contains('{{')) 'no placeholder left in the iframe'
  Assert-Cierto $f.Contains('href="mailto:') 'the mailto: link'
  Assert-Igual 302 $r['app /redirigir'].Estado 'redirect'
  Assert-Igual $Fuera $r['app /redirigir'].Destino 'redirect target'
  # The same outside address as the demo service's, which the steps name.
  $servidorDemo = [System.IO.File]::ReadAllText((Join-Path $Paginas 'server.py'))
  Assert-Cierto $servidorDemo.Contains("OUTSIDE = `"$Fuera`"") 'the demo service''s outside address'
}

# A port the kernel gives now, with the next one free on 127.0.0.2 too.
function Get-PuertoLibre {
  for ($i = 0; $i -lt 20; $i++) {
    $l = New-Object System.Net.Sockets.TcpListener([System.Net.IPAddress]::Loopback, 0)
    $l.Start(); $p = $l.LocalEndpoint.Port; $l.Stop()
    if ($p -gt 65530) { continue }
    try {
      $o = New-Object System.Net.Sockets.TcpListener([System.Net.IPAddress]::Parse('127.0.0.2'), ($p + 1))
      $o.Start(); $o.Stop()
      return $p
    } catch { }
  }
  throw 'no free pair of ports'
}

function Invoke-Pedido([string] $Url) {
  $cliente = New-Object System.Net.Http.HttpClient((New-Object System.Net.Http.HttpClientHandler -Property @{ AllowAutoRedirect = $false }))
  try {
    $r = $cliente.GetAsync($Url).GetAwaiter().GetResult()
    return @{ Estado = [int] $r.StatusCode; Texto = $r.Content.ReadAsStringAsync().GetAwaiter().GetResult()
      Destino = [string] $r.Headers.Location }
  } finally {
    $cliente.Dispose()
  }
}

Test-Caso 'the loopback server answers on both origins, counts, says when its port is taken, and stops' {
  $puerto = Get-PuertoLibre
  $servidor = Start-Servidor (Get-Respuestas $Paginas $puerto) $puerto
  try {
    $a = Invoke-Pedido "http://127.0.0.1:$puerto/?qx_client=desktop"
    Assert-Igual 200 $a.Estado 'page'
    Assert-Cierto $a.Texto.Contains('Una notificación') 'the demo page'
    $m = Invoke-Pedido "http://127.0.0.2:$($puerto + 1)/marco"
    Assert-Cierto $m.Texto.Contains('mailto:') 'the iframe'
    Assert-Igual 404 (Invoke-Pedido "http://127.0.0.1:$puerto/nada").Estado 'unknown path'
    Assert-Igual 404 (Invoke-Pedido "http://127.0.0.1:$puerto/C:%5CUsers%5Czoraida").Estado 'another unknown path'
    Assert-Igual 2 $servidor.Estado.Cuentas['app (otras)'] 'unknown paths counted together, not by name'
    $d = Invoke-Pedido "http://127.0.0.1:$puerto/redirigir"
    Assert-Igual 302 $d.Estado 'redirect'
    Assert-Igual $Fuera $d.Destino 'redirect target'
    Assert-Igual 1 $servidor.Estado.Cuentas['app /'] 'page requests counted'
    Assert-Igual 1 $servidor.Estado.Cuentas['otro /marco'] 'iframe requests counted'
    $ocupado = $false
    try { [void] (Start-Servidor @{} $puerto) } catch { $ocupado = $_.Exception.Message -match 'ocupa' }
    Assert-Cierto $ocupado 'a taken port refused with a message'
  } finally {
    Stop-Servidor $servidor
  }
  $libre = New-Object System.Net.Sockets.TcpListener([System.Net.IPAddress]::Loopback, $puerto)
  $libre.Start(); $libre.Stop()
}

# One request on a connection of its own, as the program's engine makes it: the status line,
# 'reset' when the server resets the connection, or 'closed' when it closes it without a word.
function Invoke-Crudo([string] $Ip, [int] $Puerto, [string] $Ruta) {
  $cliente = New-Object System.Net.Sockets.TcpClient
  try {
    $cliente.Connect($Ip, $Puerto)
    $flujo = $cliente.GetStream()
    $flujo.ReadTimeout = 5000
    $pedido = [System.Text.Encoding]::ASCII.GetBytes("GET $Ruta HTTP/1.1`r`nHost: ${Ip}:$Puerto`r`n`r`n")
    $flujo.Write($pedido, 0, $pedido.Length)
    $trozo = New-Object byte[] 256
    $n = $flujo.Read($trozo, 0, $trozo.Length)
    if ($n -le 0) { return 'closed' }
    return ([System.Text.Encoding]::ASCII.GetString($trozo, 0, $n) -split "`r`n")[0]
  } catch {
    $e = $_.Exception
    while ($null -ne $e) {
      if ($e -is [System.Net.Sockets.SocketException] -and $e.SocketErrorCode -eq 'ConnectionReset') { return 'reset' }
      $e = $e.InnerException
    }
    throw
  } finally {
    $cliente.Close()
  }
}

Test-Caso 'the loopback server: /caida resets every connection to its site for 5 s, then serves again' {
  $puerto = Get-PuertoLibre
  $servidor = Start-Servidor (Get-Respuestas $Paginas $puerto) $puerto
  try {
    Assert-Igual 'HTTP/1.1 200 OK' (Invoke-Crudo '127.0.0.1' $puerto '/') 'served before'
    $desde = [System.Diagnostics.Stopwatch]::StartNew()
    Assert-Igual 'reset' (Invoke-Crudo '127.0.0.1' $puerto '/caida') '/caida itself reset'
    Assert-Igual 'reset' (Invoke-Crudo '127.0.0.1' $puerto '/') 'the page reset'
    Assert-Igual 'reset' (Invoke-Crudo '127.0.0.1' $puerto '/nada') 'any path reset'
    Assert-Igual 'HTTP/1.1 200 OK' (Invoke-Crudo '127.0.0.2' ($puerto + 1) '/marco') 'the other site still served'
    Assert-Igual 1 $servidor.Estado.Cuentas['app /'] 'a reset page not counted as served'
    Assert-Igual 2 $servidor.Estado.Cuentas['app (cortadas)'] 'the cut connections counted'
    Assert-Igual 1 $servidor.Estado.Cuentas['app /caida'] '/caida counted by name'
    Assert-Cierto ($desde.Elapsed.TotalSeconds -lt 4) 'still within the 5 s'
    while ($desde.Elapsed.TotalSeconds -lt 4.5) { Start-Sleep -Milliseconds 100 }
    Assert-Igual 'reset' (Invoke-Crudo '127.0.0.1' $puerto '/') 'still down just before 5 s'
    while ($desde.Elapsed.TotalSeconds -lt 5.5) { Start-Sleep -Milliseconds 100 }
    Assert-Igual 'HTTP/1.1 200 OK' (Invoke-Crudo '127.0.0.1' $puerto '/') 'served again after 5 s'
    Assert-Igual '' $servidor.Estado.Error 'no error in the server'
  } finally {
    Stop-Servidor $servidor
  }
}

Test-Caso 'a start with the test page down: both sites reset until the program has been seen, then served again' {
  $puerto = Get-PuertoLibre
  $servidor = Start-Servidor (Get-Respuestas $Paginas $puerto) $puerto
  $programa = $null
  try {
    $visto = @{}
    function Stop-Programa($c) { @{ Bien = $true; Nota = '' } }
    function Write-Pantalla($t, $c) { }
    # The program: tries the page every 300 ms by itself until it is served, from a runspace of
    # its own as the real one does from its own process.
    function Open-Programa($c) {
      $script:programa = [System.Management.Automation.PowerShell]::Create()
      [void] $script:programa.AddScript({
          param($puerto)
          $fin = (Get-Date).AddSeconds(30)
          while ((Get-Date) -lt $fin) {
            $cliente = New-Object System.Net.Sockets.TcpClient
            try {
              $cliente.Connect('127.0.0.1', $puerto)
              $flujo = $cliente.GetStream()
              $pedido = [System.Text.Encoding]::ASCII.GetBytes("GET / HTTP/1.1`r`nHost: 127.0.0.1`r`n`r`n")
              $flujo.Write($pedido, 0, $pedido.Length)
              $trozo = New-Object byte[] 64
              if ($flujo.Read($trozo, 0, $trozo.Length) -gt 0) { return }
            } catch { } finally { $cliente.Close() }
            Start-Sleep -Milliseconds 300
          }
        }.ToString()).AddArgument($puerto)
      [void] $script:programa.BeginInvoke()
    }
    function Read-Linea($p) {
      $visto['pagina'] = Invoke-Crudo '127.0.0.1' $puerto '/'
      $visto['marco'] = Invoke-Crudo '127.0.0.2' ($puerto + 1) '/marco'
      $visto['servida'] = [int] $servidor.Estado.Cuentas['app /']
      Start-Sleep -Seconds 1
      ''
    }
    $r = Start-SinServicio @{ Servidor = $servidor }
    Assert-Igual 'reset' $visto['pagina'] 'the page down while the tester looks'
    Assert-Igual 'reset' $visto['marco'] 'the iframe''s site down too'
    Assert-Igual 0 $visto['servida'] 'nothing served while down'
    Assert-Cierto $r.Bien "judged good: $($r.Nota)"
    Assert-Cierto ($r.Nota -match 'la página volvió sola: sí, en \d+ s') "how long it took: $($r.Nota)"
    Assert-Igual 'HTTP/1.1 200 OK' (Invoke-Crudo '127.0.0.2' ($puerto + 1) '/marco') 'the iframe served again'

    # A program that never asks: a bad verdict, and the page served again all the same.
    function Open-Programa($c) { }
    function Wait-Condicion([scriptblock] $Condicion, [int] $Segundos) { [bool] (& $Condicion) }
    $r = Start-SinServicio @{ Servidor = $servidor }
    Assert-Cierto (-not $r.Bien) 'no try seen: not good'
    Assert-Cierto ($r.Nota -match 'ninguno') "said so: $($r.Nota)"
    # Nor is the page left down when starting the program fails.
    function Open-Programa($c) { throw 'No se encuentra quillane.exe' }
    $fallo = ''
    try { [void] (Start-SinServicio @{ Servidor = $servidor }) } catch { $fallo = $_.Exception.Message }
    Assert-Cierto ($fallo -match 'quillane.exe') 'the failure passed on'
    Assert-Igual 'HTTP/1.1 200 OK' (Invoke-Crudo '127.0.0.1' $puerto '/') 'the page served after a failure'
  } finally {
    if ($null -ne $programa) { $programa.Dispose() }
    Stop-Servidor $servidor
  }
}

Test-Caso 'the program is this check''s copy, however its folder is written, and never another one' {
  function Get-Process {
    @(
      [pscustomobject] @{ Id = 1; Path = 'C:\Users\ANAMAR~1\AppData\Local\Temp\quillane-comprobacion-1a2b3c4d\quillane.exe' },
      [pscustomobject] @{ Id = 2; Path = 'c:\users\ana maría\appdata\local\temp\QUILLANE-COMPROBACION-1A2B3C4D\QUILLANE.EXE' },
      [pscustomobject] @{ Id = 3; Path = 'C:\Users\Ana María\AppData\Local\Programs\Quillane\quillane.exe' },
      [pscustomobject] @{ Id = 4; Path = 'C:\Temp\quillane-comprobacion-1a2b3c4d-x\quillane.exe' },
      [pscustomobject] @{ Id = 5; Path = $null }
    )
  }
  $encontrados = @(Find-Programa @{ Destino = 'C:\Users\Ana María\AppData\Local\Temp\quillane-comprobacion-1a2b3c4d' })
  Assert-Igual '1 2' ((@($encontrados | ForEach-Object { $_.Id })) -join ' ') 'the copies in the check''s folder'
}

# The program and the system replaced: each stub records its call and answers as told.
function New-Dobles([hashtable] $Respuestas) {
  $registro = New-Object System.Collections.Generic.List[string]
  return @{ Llamadas = $registro; Respuestas = $Respuestas; Lineas = New-Object System.Collections.Generic.Queue[string] }
}

Test-Caso 'the walk: asks what it must, judges what it can, marks what cannot run, survives a failing action' {
  $dobles = New-Dobles @{}
  foreach ($linea in 's', 'x', 'n', 'o', 's', 's', 's', 's', 's', 's', 's', 's', 's', 's', 'n', 's', 's') { $dobles.Lineas.Enqueue($linea) }
  function Install-Programa($c) { $dobles.Llamadas.Add('Install'); @{ Bien = $true; Nota = 'estado de salida 0' } }
  function Start-Programa($c) { $dobles.Llamadas.Add('Start'); @{ Bien = $true; Nota = '' } }
  function Confirm-Programa($c) { $dobles.Llamadas.Add('Confirm'); @{ Bien = $true; Nota = '' } }
  function Restart-Explorador($c) { $dobles.Llamadas.Add('Explorer'); @{ Bien = $true; Nota = '' } }
  function Stop-ProcesoDelNavegador($c) { $dobles.Llamadas.Add('Kill'); throw 'Acceso denegado' }
  function Wait-Cierre($c) { $dobles.Llamadas.Add('Close'); @{ Bien = $false; Nota = 'estado de salida 3' } }
  function Start-SinCargador($c) { $dobles.Llamadas.Add('NoLoader'); @{ Bien = $true; Nota = '' } }
  function Restore-Cargador($c) { $dobles.Llamadas.Add('Restore'); @{ Bien = $true; Nota = '' } }
  function Start-SinServicio($c) { $dobles.Llamadas.Add('Down'); @{ Bien = $false; Nota = 'la página volvió sola: no, en 75 s' } }
  function Uninstall-Programa($c) { $dobles.Llamadas.Add('Uninstall'); @{ Bien = $true; Nota = '' } }
  function Test-VariosMonitores($c) { 'un solo monitor' }
  function Read-Linea($p) { $dobles.Llamadas.Add('Ask'); $dobles.Lineas.Dequeue() }
  function Write-Pantalla($t, $c) { }

  $tabla = Get-Comprobaciones
  $vistos = @{}
  $n = 0
  foreach ($c in $tabla) { $n++; $vistos[$c.Id] = Invoke-Comprobacion $c @{} $n $tabla.Length }
  Assert-Igual $Veredictos.Bien $vistos['instalacion'].Resultado 'installation judged by its action'
  Assert-Igual 'estado de salida 0' $vistos['instalacion'].Nota 'its note'
  Assert-Igual $Veredictos.Bien $vistos['foco-al-abrir'].Resultado 's'
  Assert-Igual $Veredictos.Mal $vistos['foco-alt-tab'].Resultado 'x asked again, then n'
  Assert-Igual $Veredictos.Omitida $vistos['notificacion'].Resultado 'o'
  Assert-Igual $Veredictos.NoAplica $vistos['ppp'].Resultado 'one monitor'
  Assert-Igual 'un solo monitor' $vistos['ppp'].Nota 'why not'
  Assert-Igual $Veredictos.Bien $vistos['proceso-del-navegador'].Resultado 'the tester saw it come back'
  Assert-Cierto ($vistos['proceso-del-navegador'].Nota -match 'error: Acceso denegado') 'the failing action noted'
  Assert-Igual $Veredictos.Mal $vistos['cierre'].Resultado 'a bad exit status'
  Assert-Igual $Veredictos.Mal $vistos['insignia'].Resultado 'the badge asked'
  Assert-Igual $Veredictos.Bien $vistos['sin-red'].Resultado 'the tester is asked even when the page did not come back'
  Assert-Igual 'la página volvió sola: no, en 75 s' $vistos['sin-red'].Nota 'what the script saw noted'
  Assert-Igual $Veredictos.Bien $vistos['servicio-caido'].Resultado 'the cut asked'
  Assert-Igual $Veredictos.Bien $vistos['desinstalacion'].Resultado 'uninstalled'
  # A check that a build cannot run yet: marked so, with why, and nothing asked or done.
  $futura = Invoke-Comprobacion (New-Comprobacion 'futura' 'Una comprobación futura' @('Pulse algo.') 'Algo.' -Antes 'Install-Programa' `
      -Disponible 'el programa aún no lo hace' -ConPrograma) @{} 1 1
  Assert-Igual $Veredictos.NoDisponible $futura.Resultado 'not in this build'
  Assert-Igual 'el programa aún no lo hace' $futura.Nota 'why not'
  $llamadas = $dobles.Llamadas.ToArray()
  Assert-Igual 0 $dobles.Lineas.Count 'every answer used, none asked beyond'
  Assert-Igual 1 @($llamadas | Where-Object { $_ -eq 'Install' }).Length 'nothing done for a check not in this build'
  Assert-Igual 'Install' $llamadas[0] 'installed first'
  Assert-Igual 'Uninstall' $llamadas[$llamadas.Length - 1] 'uninstalled last'
  Assert-Cierto ([array]::IndexOf($llamadas, 'NoLoader') -lt [array]::IndexOf($llamadas, 'Restore')) 'the loader put back after'
  Assert-Cierto ([array]::IndexOf($llamadas, 'Start') -lt [array]::IndexOf($llamadas, 'Confirm')) 'started before it is confirmed'
}

# Names that must never reach the report, as the machine's environment gives them.
$personales = @{
  Perfil = 'C:\Users\zoraida.quintana'
  DatosLocales = 'C:\Users\zoraida.quintana\AppData\Local'
  DatosRoaming = 'C:\Users\zoraida.quintana\AppData\Roaming'
  Temporal = 'C:\Users\ZORAIDA~1\AppData\Local\Temp'
  Carpeta = 'D:\Pruebas de Zoraida\Quillane-1.0.1-comprobacion'
  Usuario = 'zoraida.quintana'
  Equipo = 'PORTATIL-ZQ7'
  Dominio = 'MONTAVEL-SUR'
}
$secretos = @('zoraida', 'PORTATIL-ZQ7', 'MONTAVEL-SUR', 'ZORAIDA~1', 'Pruebas de Zoraida',
  '9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08', '3F2504E0-4F89-11D3-9A0C-0305E82C3301',
  'd7a8fbb307d7809469ca9abcb0082e4f')

Test-Caso 'the report: the Windows build and the results, with no personal data, and "no log" without one' {
  $resultados = @(
    [pscustomobject] @{ Id = 'instalacion'; Titulo = 'Instalación'; Resultado = $Veredictos.Bien; Nota = 'estado de salida 0' },
    [pscustomobject] @{ Id = 'foco-al-abrir'; Titulo = 'Teclado'; Resultado = $Veredictos.Mal
      Nota = 'error: No se encuentra C:\Users\zoraida.quintana\AppData\Local\Temp\quillane-comprobacion-1a2b\quillane.exe' },
    [pscustomobject] @{ Id = 'insignia'; Titulo = 'Insignia'; Resultado = $Veredictos.NoDisponible; Nota = 'aún no' }
  )
  $entorno = @{ Windows = '22631.3007'; WebView2 = '131.0.2903.70'; PowerShell = '5.1.22621.4249'; Monitores = 2 }
  $registro = @(@{ Nombre = 'quillane.log'; Texto = (
        "inicio en PORTATIL-ZQ7 por zoraida.quintana (MONTAVEL-SUR\zoraida.quintana)`r`n" +
        "datos: C:\Users\zoraida.quintana\AppData\Local\com.montavel.quillane`r`n" +
        'descriptor {"deviceFingerprint":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08","deviceName":"PORTATIL-ZQ7",' +
        '"installId":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","machineGuidHash":"d7a8fbb307d7809469ca9abcb0082e4f","windowsUser":"zoraida.quintana"}' +
        "`r`nlisto") })
  $texto = Format-Informe $resultados $entorno '1.0.1' $registro @{ 'app /' = 3; 'otro /marco' = 3 } $personales
  foreach ($s in $secretos) { Assert-Cierto ($texto.IndexOf($s, [System.StringComparison]::OrdinalIgnoreCase) -lt 0) "'$s' kept out" }
  Assert-Cierto $texto.Contains('Compilación de Windows: 22631.3007') 'the Windows build'
  Assert-Cierto $texto.Contains('Entorno WebView2: 131.0.2903.70') 'the runtime'
  Assert-Cierto ($texto -match "(?m)^  BIEN\s+instalacion \(Instalación\) - estado de salida 0") 'a passed check'
  Assert-Cierto ($texto -match "(?m)^  MAL\s+foco-al-abrir .* - error: No se encuentra <datoslocales>\\Temp\\quillane-comprobacion-1a2b\\quillane\.exe") 'a failed check with its note, its folder replaced'
  Assert-Cierto $texto.Contains('Resumen: 1 BIEN, 1 MAL, 1 AÚN NO EN ESTA VERSIÓN') 'the summary'
  Assert-Cierto $texto.Contains('app / x3, otro /marco x3') 'the page requests'
  Assert-Cierto $texto.Contains('"deviceName":"<quitado>"') 'the descriptor values replaced'
  Assert-Cierto $texto.Contains('<datoslocales>\com.montavel.quillane') 'the log kept, its folder replaced'
  Assert-Cierto $texto.Contains('listo') 'the log kept'
  Assert-Cierto (-not $texto.Contains('no log')) 'a log'
  $sinRegistro = Format-Informe $resultados $entorno '1.0.1' @() @{} $personales
  Assert-Cierto $sinRegistro.Contains('(QUILLANE_LOG=1): no log') '"no log" without one'
}

Test-Caso 'short names replace whole words only' {
  $texto = Remove-DatosPersonales 'jo entró; trabajo y JO-PC; C:\Users\jo\x' @{ Usuario = 'jo'; Equipo = 'JO-PC'; Perfil = 'C:\Users\jo' }
  Assert-Igual '<usuario> entró; trabajo y <equipo>; <perfil>\x' $texto 'replaced'
}

Test-Caso 'the program log: the text files at the top of the data folder, or none' {
  $datos = Join-Path ([System.IO.Path]::GetTempPath()) ('datos-' + [guid]::NewGuid().ToString('N'))
  try {
    Assert-Igual 0 @(Get-RegistroDelPrograma $datos).Length 'no folder'
    New-Item -ItemType Directory -Path (Join-Path $datos 'EBWebView') | Out-Null
    [System.IO.File]::WriteAllText((Join-Path $datos 'EBWebView/debug.log'), 'del entorno')
    Assert-Igual 0 @(Get-RegistroDelPrograma $datos).Length 'only the runtime profile'
    [System.IO.File]::WriteAllText((Join-Path $datos 'quillane.log'), (1..2500 | ForEach-Object { "línea $_" }) -join "`n")
    $r = @(Get-RegistroDelPrograma $datos)
    Assert-Igual 1 $r.Length 'one log'
    Assert-Igual 'quillane.log' $r[0].Nombre 'its name'
    Assert-Cierto ($r[0].Texto.EndsWith('línea 2500') -and -not $r[0].Texto.Contains("línea 500`r")) 'its last 2000 lines'
  } finally {
    Remove-Item -LiteralPath $datos -Recurse -Force -ErrorAction SilentlyContinue
  }
}

Test-Caso 'the whole check with the program replaced: page served, report written beside the script, nothing personal' {
  $carpeta = Join-Path ([System.IO.Path]::GetTempPath()) ('Pruebas de Zoraida ' + [guid]::NewGuid().ToString('N'))
  $datosLocales = Join-Path $carpeta 'local'
  New-Item -ItemType Directory -Path $datosLocales | Out-Null
  $antes = @{ OS = $env:OS; LOCALAPPDATA = $env:LOCALAPPDATA; USERNAME = $env:USERNAME; COMPUTERNAME = $env:COMPUTERNAME }
  try {
    $puerto = Get-PuertoLibre
    Copy-Item (Join-Path $Paginas 'page.html'), (Join-Path $Paginas 'frame.html') $carpeta
    [System.IO.File]::WriteAllText((Join-Path $carpeta 'ajustes.txt'),
      "version=1.0.1`r`nidentificador=com.montavel.quillane`r`npuerto=$puerto`r`ninstalador=instalador.exe`r`n")
    [System.IO.File]::WriteAllText((Join-Path $carpeta 'instalador.exe'), '')
    $env:OS = 'Windows_NT'; $env:LOCALAPPDATA = $datosLocales; $env:USERNAME = 'zoraida.quintana'; $env:COMPUTERNAME = 'PORTATIL-ZQ7'
    $vistos = New-Object System.Collections.Generic.List[string]
    function Get-Entorno { @{ Windows = '19045.5247'; WebView2 = '131.0.2903.70'; PowerShell = '5.1'; Monitores = 1 } }
    function Install-Programa($c) { New-Item -ItemType Directory -Path $c.Destino | Out-Null; @{ Bien = $true; Nota = '' } }
    # What the program does first: load the page and its iframe.
    function Start-Programa($c) {
      $p = Invoke-Pedido "http://127.0.0.1:$puerto/?qx_client=desktop"
      $vistos.Add($p.Texto)
      $vistos.Add((Invoke-Pedido "http://127.0.0.2:$($puerto + 1)/marco").Texto)
      New-Item -ItemType Directory -Path (Join-Path $env:LOCALAPPDATA 'com.montavel.quillane') -Force | Out-Null
      @{ Bien = $true; Nota = '' }
    }
    function Confirm-Programa($c) { @{ Bien = $true; Nota = '' } }
    function Restart-Explorador($c) { @{ Bien = $true; Nota = '' } }
    function Stop-ProcesoDelNavegador($c) { @{ Bien = $true; Nota = '' } }
    function Wait-Cierre($c) { @{ Bien = $true; Nota = 'estado de salida 0' } }
    function Start-SinCargador($c) { @{ Bien = $true; Nota = '' } }
    function Restore-Cargador($c) { @{ Bien = $true; Nota = '' } }
    function Start-SinServicio($c) { @{ Bien = $true; Nota = '' } }
    function Uninstall-Programa($c) { Remove-Item -LiteralPath $c.Destino -Recurse; @{ Bien = $true; Nota = '' } }
    function Read-Linea($p) { 's' }
    function Write-Pantalla($t, $c) { }

    $fallos = Invoke-ComprobacionDeCampo $carpeta
    Assert-Igual 0 $fallos 'no check failed'
    Assert-Cierto ($vistos[0].Contains('Una notificación') -and -not $vistos[0].Contains('{{')) 'the page served'
    Assert-Cierto $vistos[1].Contains("http://127.0.0.2:$($puerto + 1)") 'the iframe served, naming its origin'
    $ruta = Join-Path $carpeta 'informe-comprobacion-quillane.txt'
    $bytes = [System.IO.File]::ReadAllBytes($ruta)
    Assert-Cierto ($bytes[0] -eq 0xEF -and $bytes[1] -eq 0xBB -and $bytes[2] -eq 0xBF) 'UTF-8 with a BOM, for Notepad'
    $texto = [System.IO.File]::ReadAllText($ruta)
    Assert-Cierto $texto.Contains("`r`n") 'Windows line ends'
    Assert-Cierto $texto.Contains('Compilación de Windows: 19045.5247') 'the build'
    foreach ($c in Get-Comprobaciones) { Assert-Cierto ($texto -match "(?m)^  \S.*\s$([regex]::Escape($c.Id)) \(") "the check $($c.Id) reported" }
    Assert-Cierto ($texto -match 'app / x1') 'the page request counted'
    foreach ($s in 'zoraida', 'PORTATIL-ZQ7', $carpeta) {
      Assert-Cierto ($texto.IndexOf($s, [System.StringComparison]::OrdinalIgnoreCase) -lt 0) "'$s' kept out"
    }
    Assert-Cierto (-not (Test-Path (Join-Path $datosLocales 'com.montavel.quillane'))) 'the data folder it made is gone'
    # Already installed for this user: refused before anything is touched.
    function Test-Path { param([string] $LiteralPath, [string] $Path, $PathType) if ($LiteralPath -like 'HKCU:*') { return $true }; Microsoft.PowerShell.Management\Test-Path -LiteralPath $LiteralPath }
    Remove-Item -LiteralPath $ruta
    $rechazado = ''
    try { [void] (Invoke-ComprobacionDeCampo $carpeta) } catch { $rechazado = $_.Exception.Message }
    Assert-Cierto ($rechazado -match 'ya está instalado') "refused when installed: '$rechazado'"
    Assert-Cierto (-not (Test-Path -LiteralPath $ruta)) 'no report then'
  } finally {
    foreach ($k in $antes.Keys) { [System.Environment]::SetEnvironmentVariable($k, $antes[$k]) }
    Remove-Item -LiteralPath $carpeta -Recurse -Force -ErrorAction SilentlyContinue
  }
}

Write-Host ''
Write-Host "$script:Pasadas passed, $script:Fallidas failed"
if ($script:Fallidas -gt 0) { exit 1 }
exit 0
