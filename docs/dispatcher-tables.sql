-- The tables of the database "dispatcher" that the console reads: run in that database, for example
--   mariadb dispatcher < docs/dispatcher-tables.sql
-- The test environment and the try-out create their tables from this file.

CREATE TABLE options (
    name VARCHAR(64) PRIMARY KEY,
    value VARCHAR(255) NULL
) CHARACTER SET utf8mb4;

CREATE TABLE cdr (
    id BIGINT UNSIGNED AUTO_INCREMENT PRIMARY KEY,
    conference VARCHAR(255),
    startrecord DATETIME NULL,
    endtime DATETIME NULL,
    has_record TINYINT NOT NULL DEFAULT 1,
    xml MEDIUMTEXT
) CHARACTER SET utf8mb4;

CREATE TABLE recordings (
    id BIGINT UNSIGNED AUTO_INCREMENT PRIMARY KEY,
    starttime DATETIME NULL,
    endtime DATETIME NULL,
    caller VARCHAR(64),
    callee VARCHAR(64),
    filename VARCHAR(255) NULL
) CHARACTER SET utf8mb4;
