; The Spanish texts of the setup, read and corrected together. Included by setup.nsi once
; PRODUCT, APP_ID and RUNTIME_PAGE are defined; $INSTDIR and $LOCALAPPDATA are the running
; setup's own.

!define TEXT_SETUP_CAPTION "Instalación de ${PRODUCT}"
!define TEXT_UNINSTALL_CAPTION "Desinstalación de ${PRODUCT}"
!define TEXT_OPEN_PROGRAM "Abrir ${PRODUCT}"
!define TEXT_UNINSTALL_CONFIRM "Se desinstalará ${PRODUCT} de la carpeta siguiente. Sus datos (la sesión iniciada, los ajustes y la caché) se conservan en $LOCALAPPDATA\${APP_ID}: borre esa carpeta si ya no los necesita."
!define TEXT_ANOTHER_SETUP "Ya se está instalando o desinstalando ${PRODUCT}. Espere a que termine."
!define TEXT_RUNTIME_MISSING "${PRODUCT} necesita el entorno de ejecución Microsoft Edge WebView2, que no está instalado en este equipo. Puede descargarlo gratis desde:$\r$\n$\r$\n${RUNTIME_PAGE}$\r$\n$\r$\nLa instalación continuará igualmente. ¿Desea abrir ahora la página de descarga?"
!define TEXT_RUNNING_INSTALL "${PRODUCT} está abierto. Ciérrelo y pulse Reintentar para continuar la instalación, o pulse Cancelar para dejar la versión instalada como está."
!define TEXT_FOLDER_NOT_MADE "No se pudo crear la carpeta $INSTDIR."
!define TEXT_FILES_NOT_STAGED "No se pudieron preparar los archivos de ${PRODUCT} en $INSTDIR. Compruebe que hay espacio libre en el disco y vuelva a intentarlo."
!define TEXT_FILES_NOT_REPLACED "No se pudieron reemplazar los archivos de ${PRODUCT} en $INSTDIR. La versión instalada sigue como estaba."
!define TEXT_RUNNING_UNINSTALL "${PRODUCT} está abierto. Ciérrelo y pulse Reintentar para continuar la desinstalación, o pulse Cancelar para dejarlo instalado."
